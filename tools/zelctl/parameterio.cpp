// SPDX-License-Identifier: LGPL-3.0-or-later
#include "parameterio.h"

#include "devicesession.h"
#include "exitcode.h"
#include "parametervalue.h"

#include <ZelDevice/zeldeviceproperty.h>

namespace ParameterIo {

namespace {

// Sends the read command of key itself and waits for its answer.
int readOwn(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    session.expectAnswer(rec);
    session.send(rec->get_cmd_bytes());
    return awaitAnswer(session, QStringLiteral("the read of ") + key, error);
}

} // namespace

QString readerOf(DeviceSession &session, const QString &key)
{
    ZelDeviceProperty *rec = session.record(key);
    if (!rec)
        return QString();
    if (!rec->get_cmd_bytes().isEmpty())
        return key;
    const QStringList members = ParameterValue::members(rec);
    for (const QString &member : members) {
        if (!readerOf(session, member).isEmpty())
            return key;
    }
    const QStringList keys = session.keys();
    for (const QString &candidate : keys) {
        ZelDeviceProperty *group = session.record(candidate);
        if (group->value().userType() == QMetaType::QStringList
            && group->value().toStringList().contains(key) && !group->get_cmd_bytes().isEmpty())
            return candidate;
    }
    return QString();
}

int read(DeviceSession &session, const QString &key, QString *error)
{
    const QString reader = readerOf(session, key);
    if (reader.isEmpty()) {
        *error = QStringLiteral("nothing on the machine reads %1.").arg(key);
        return ExitCode::Refused;
    }
    if (reader != key)
        return readOwn(session, reader, error);
    ZelDeviceProperty *rec = session.record(key);
    if (!rec->get_cmd_bytes().isEmpty())
        return readOwn(session, key, error);
    // A display group reads those of its members that can be read.
    const QStringList members = ParameterValue::members(rec);
    QStringList done;
    for (const QString &member : members) {
        const QString memberReader = readerOf(session, member);
        if (memberReader.isEmpty() || done.contains(memberReader))
            continue;
        done.append(memberReader);
        const int result = read(session, memberReader, error);
        if (result != ExitCode::Ok)
            return result;
    }
    return ExitCode::Ok;
}

int readEach(DeviceSession &session, const QStringList &keys, QString *error)
{
    QStringList done;
    for (const QString &key : keys) {
        const QString reader = readerOf(session, key);
        if (done.contains(reader))
            continue;
        done.append(reader);
        const int result = read(session, key, error);
        if (result != ExitCode::Ok)
            return result;
    }
    return ExitCode::Ok;
}

int write(DeviceSession &session, const QString &key, bool *verified, QString *error)
{
    *verified = false;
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
    const QVariant written = rec->value();
    const QString shown = ParameterValue::display(rec);
    session.expectAnswer(rec);
    session.send(frame);
    int result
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
    if (readerOf(session, key).isEmpty())
        return ExitCode::Ok;
    result = read(session, key, error);
    if (result != ExitCode::Ok)
        return result;
    *verified = true;
    // The wire carries the value's text, so texts are compared.
    if (rec->value().toString() != written.toString()) {
        *error = QStringLiteral("the machine holds %1=%2 after the write of %3.")
                     .arg(key, ParameterValue::display(rec), shown);
        return ExitCode::MachineError;
    }
    return ExitCode::Ok;
}

int command(DeviceSession &session, const QString &key, QString *error)
{
    ZelDeviceProperty *rec = session.record(key);
    const QByteArray frame = rec ? rec->set_cmd_bytes() : QByteArray();
    if (frame.isEmpty()) {
        *error = QStringLiteral("this plugin has no %1 command.").arg(key);
        return ExitCode::Failure;
    }
    session.expectAnswer(rec);
    session.send(frame);
    return awaitAnswer(session, key, error);
}

int awaitAnswer(DeviceSession &session, const QString &what, QString *error)
{
    const int result
        = session.waitFor([&session] { return session.isAnswered(); }, session.timeoutMs(),
                          QStringLiteral("the machine's answer to ") + what, error);
    session.stopExpecting();
    if (result == ExitCode::Ok && session.answerStatus() != 0) {
        *error = QStringLiteral("the machine refused %1 (status %2).")
                     .arg(what)
                     .arg(session.answerStatus());
        return ExitCode::MachineError;
    }
    return result;
}

} // namespace ParameterIo
