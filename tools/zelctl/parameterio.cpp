// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parameterio.h"

#include "devicesession.h"
#include "exitcode.h"
#include "parametervalue.h"

#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QScopedPointer>

namespace ParameterIo {

QString readerOf(DeviceSession &session, const QString &key)
{
    const QStringList readers = session.client()->readersOf(key);
    if (readers.isEmpty())
        return QString();
    // A display group is read through its members: it is its own reader.
    return readers.size() == 1 ? readers.first() : key;
}

namespace {

// The keys of a read as an error names them: a backup reads thirty, and a line that lists
// them all hides what went wrong.
QString namedKeys(const QStringList &keys)
{
    constexpr int named = 3;
    if (keys.size() <= named + 1)
        return keys.join(QLatin1String(", "));
    return QStringLiteral("%1 and %2 more parameters")
        .arg(keys.mid(0, named).join(QLatin1String(", ")))
        .arg(keys.size() - named);
}

} // namespace

int read(DeviceSession &session, const QString &key, QString *error)
{
    return readEach(session, {key}, error);
}

int readEach(DeviceSession &session, const QStringList &keys, QString *error)
{
    for (const QString &key : keys) {
        if (session.client()->readersOf(key).isEmpty()) {
            *error = QStringLiteral("nothing on the machine reads %1.").arg(key);
            return ExitCode::Refused;
        }
    }
    QScopedPointer<ZelReadReply> reply(session.client()->read(keys));
    return session.waitReply(reply.data(),
                             QStringLiteral("the machine's answer to the read of ")
                                 + namedKeys(keys),
                             error);
}

int write(DeviceSession &session, const QString &key, const QVariant &value, bool *verified,
          QString *error)
{
    *verified = false;
    ZelDeviceProperty *rec = session.record(key);
    const QString problem = session.client()->writeProblem(key, value);
    if (!rec || !problem.isEmpty()) {
        *error = problem + QLatin1Char('.');
        return ExitCode::Refused;
    }
    // What the user asked for, in the editor's units, before the read-back replaces it.
    const QString shown = ParameterValue::displayAs(rec, value);
    QScopedPointer<ZelWriteReply> reply(session.client()->write(key, value));
    const int result
        = session.waitReply(reply.data(), QStringLiteral("the machine to take ") + key, error);
    switch (reply->outcome(key)) {
    case ZelWriteReply::Verified:
        *verified = true;
        return result;
    case ZelWriteReply::Different:
        *error = QStringLiteral("the machine holds %1=%2 after the write of %3.")
                     .arg(key, ParameterValue::display(rec), shown);
        return ExitCode::MachineError;
    case ZelWriteReply::Unconfirmed: {
        // The frame left before the answer was given up on; an interrupted write says so
        // where it tells of the signal.
        if (result == ExitCode::Interrupted)
            return result;
        const QString unit = rec->uint();
        *error += QStringLiteral("\n%1=%2%3 was sent; the machine may have taken it.")
                      .arg(key, shown, unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
        return result;
    }
    default:
        return result;
    }
}

int command(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    if (!rec || rec->set_cmd_bytes().isEmpty()) {
        *error = QStringLiteral("this plugin has no %1 command.").arg(key);
        return ExitCode::Failure;
    }
    QScopedPointer<ZelDeviceReply> reply(session.client()->sendCommand(key));
    return session.waitReply(reply.data(), QStringLiteral("the machine's answer to ") + key,
                             error);
}

} // namespace ParameterIo
