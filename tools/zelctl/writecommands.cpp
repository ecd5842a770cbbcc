// SPDX-License-Identifier: LGPL-3.0-or-later
// set, jog and the preset commands (origin set, home, pause, resume).
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "parameterio.h"
#include "parameterwrites.h"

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
        result = session.attachCloud(options.cloud, options.cloudWs, options.deviceCode,
                                     options.insecure, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
        result = awaitRegistration(session, options);
        if (result != ExitCode::Ok)
            return result;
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
    // Every entry is checked before anything is sent.
    QList<ParameterWrites::Write> writes;
    QStringList problems;
    if (!ParameterWrites::check(session, options.arguments, options.yes, &writes, &problems))
        return fail(options, ExitCode::Refused, problems.join(QLatin1String("\n")));
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    return ParameterWrites::write(session, writes, QStringLiteral("zelctl set: "));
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
