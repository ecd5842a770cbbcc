// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parameterio.h"

#include "devicesession.h"
#include "exitcode.h"
#include "parametervalue.h"

#include <ZelDevice/zeldeviceproperty.h>

namespace ParameterIo {

int read(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    if (!rec)
        return ExitCode::Ok;
    const QByteArray frame = rec->get_cmd_bytes();
    if (frame.isEmpty()) {
        // A display group reads its members; anything else has nothing to ask.
        const QStringList members = ParameterValue::members(rec);
        for (const QString &member : members) {
            ZelDeviceProperty *m = rec->property_ptr(member.toLatin1().constData());
            if (!m || m->get_cmd_bytes().isEmpty())
                continue;
            const int result = read(session, member, error);
            if (result != ExitCode::Ok)
                return result;
        }
        return ExitCode::Ok;
    }
    session.expectAnswer(rec);
    session.send(frame);
    const int result
        = session.waitFor([&session] { return session.isAnswered(); }, session.timeoutMs(),
                          QStringLiteral("an answer to the read of ") + key, error);
    session.stopExpecting();
    if (result == ExitCode::Ok && session.answerStatus() != 0) {
        *error = QStringLiteral("the machine refused the read of %1 (status %2).")
                     .arg(key)
                     .arg(session.answerStatus());
        return ExitCode::MachineError;
    }
    return result;
}

int write(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty()) {
        *error = QStringLiteral("%1 cannot be written to the machine.").arg(key);
        return ExitCode::Refused;
    }
    bool statusSeen = false;
    int status = 0;
    const QMetaObject::Connection c
        = QObject::connect(rec, &ZelDeviceProperty::retStatus, &session, [&](int ret) {
              statusSeen = true;
              status = ret;
              emit session.changed();
          });
    session.expectAnswer(rec);
    session.send(frame);
    const int result
        = session.waitFor([&] { return statusSeen || session.isAnswered(); }, session.timeoutMs(),
                          QStringLiteral("the machine to take ") + key, error);
    QObject::disconnect(c);
    session.stopExpecting();
    if (result != ExitCode::Ok)
        return result;
    if (!statusSeen)
        status = session.answerStatus();
    if (status != 0) {
        *error = QStringLiteral("the machine refused %1 (status %2).").arg(key).arg(status);
        return ExitCode::MachineError;
    }
    return ParameterValue::isReadable(rec) ? read(session, key, error) : ExitCode::Ok;
}

int sendCommand(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty()) {
        *error = QStringLiteral("this plugin has no %1 command.").arg(key);
        return ExitCode::Failure;
    }
    session.send(frame);
    return session.flush(error);
}

} // namespace ParameterIo
