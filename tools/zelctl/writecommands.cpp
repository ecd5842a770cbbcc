// SPDX-License-Identifier: LGPL-3.0-or-later
// set, jog and the preset commands (origin set, home, pause, resume).
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "keysuggestion.h"
#include "parameterio.h"
#include "parametervalue.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QVariant>

namespace Commands {

int connectAll(DeviceSession &session, const Options &options)
{
    QString error;
    int result = session.open(&error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    if (!options.cloud.isEmpty()) {
        result = session.attachCloud(options.cloud, options.cloudWs, options.deviceCode, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
    }
    return ExitCode::Ok;
}

int fail(const Options &options, int code, const QString &error)
{
    const QString prefix = options.command.isEmpty()
        ? QStringLiteral("zelctl: ")
        : QStringLiteral("zelctl %1: ").arg(options.command);
    const QStringList lines = error.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        Console::err(prefix + line);
    return code;
}

int set(DeviceSession &session, const Options &options)
{
    // Every entry is checked against its editor before anything is sent.
    QStringList problems;
    QList<QPair<QString, QVariant>> writes;
    const QStringList known = session.keys();
    for (const QString &argument : options.arguments) {
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            problems.append(QStringLiteral("\"%1\" is not KEY=VALUE.").arg(argument));
            continue;
        }
        const QString key = argument.left(equals);
        const QString entry = argument.mid(equals + 1);
        ZelDeviceProperty *rec = session.record(key);
        if (!rec) {
            const QStringList close = KeySuggestion::closest(key, known);
            problems.append(close.isEmpty()
                                ? QStringLiteral("unknown key %1; \"zelctl params\" lists "
                                                 "the keys.")
                                      .arg(key)
                                : QStringLiteral("unknown key %1; did you mean %2?")
                                      .arg(key, close.join(QLatin1String(", "))));
            continue;
        }
        QVariant value;
        QString error;
        if (!ParameterValue::parseEntry(rec, key, entry, &value, &error)) {
            problems.append(error);
            continue;
        }
        writes.append({key, value});
    }
    if (!problems.isEmpty())
        return fail(options, ExitCode::Refused, problems.join(QLatin1String("\n")));

    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    for (const auto &write : qAsConst(writes)) {
        ZelDeviceProperty *rec = session.record(write.first);
        rec->setValue(write.second);
        QString error;
        const int result = ParameterIo::write(session, write.first, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
        const QString unit = rec->uint();
        Console::out(
            QStringLiteral("%1=%2%3").arg(write.first, ParameterValue::display(rec),
                                          unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
    }
    return ExitCode::Ok;
}

int jog(DeviceSession &session, const Options &options)
{
    const QString axis = options.arguments.at(0).toLower();
    const QString dir = options.arguments.at(1);
    const int step = dir == QLatin1String("+") ? 1 : dir == QLatin1String("-") ? -1 : 0;
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    // move(first, second): the first argument drives the y axis, the second the x axis.
    if (axis == QLatin1String("y"))
        session.device()->move(step, 0);
    else
        session.device()->move(0, step);
    for (const char *key : {"MOVE_Y", "MOVE_X"}) {
        if (ZelDeviceProperty *rec = session.record(QLatin1String(key)))
            session.noteSent(rec->set_cmd_bytes());
    }
    QString error;
    const int result = session.flush(&error);
    return result == ExitCode::Ok ? result : fail(options, result, error);
}

int preset(DeviceSession &session, const Options &options)
{
    const QString &command = options.command;
    const QString key = command == QLatin1String("origin") ? QStringLiteral("FLAG_POINT")
        : command == QLatin1String("home")                 ? QStringLiteral("BACK_FLAG_POINT")
        : command == QLatin1String("pause")                ? QStringLiteral("TASK_PAUSE")
                                                           : QStringLiteral("TASK_RESUME");
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    QString error;
    const int result = ParameterIo::sendCommand(session, key, &error);
    return result == ExitCode::Ok ? result : fail(options, result, error);
}

} // namespace Commands
