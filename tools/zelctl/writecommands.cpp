// SPDX-License-Identifier: LGPL-3.0-or-later
// set, and what every command that reaches the machine shares.
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "identitycheck.h"
#include "parameterio.h"
#include "parameterwrites.h"
#include "toolcommandline.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QVariant>

namespace Commands {

// Holds the steps that commands share: connecting, printing failures and choosing the handler,
// together with the set command itself. run picks the handler by name; set checks its arguments,
// calls connectAll and only then writes. connectAll opens the session and, when a cloud is given,
// reads the identity, attaches the cloud and waits for the registration, stopping at the first
// step that fails. Failures pass through fail, which prints them and hands the exit code back.
int connectAll(DeviceSession &session, const Options &options)
{
    QString error;
    int result = session.open(&error);
    if (result != ExitCode::Ok)
        return fail(options, result, error);
    if (!options.cloud.isEmpty()) {
        // The device record the cloud receives carries the machine's identity, which is read
        // first: registered before, it would overwrite the service's with empty texts.
        result = IdentityCheck::read(session, options, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
        result = session.attachCloud(options.cloud, options.cloudWs, options.deviceCode,
                                     options.insecure, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
        result = awaitRegistration(session, options);
        // awaitRegistration has already printed its failure; calling fail here would report it
        // twice.
        if (result != ExitCode::Ok)
            return result;
    }
    return ExitCode::Ok;
}

// Returns the code it was given, so a caller can print and leave in one statement. Each line of
// the error gets the prefix: for set, "a:\nb" prints "zelctl set: a:" and then a second line
// beginning "zelctl set: b".
int fail(const Options &options, int code, const QString &error)
{
    const QString prefix = options.command.isEmpty()
        ? QStringLiteral("zelctl: ")
        : QStringLiteral("zelctl %1: ").arg(options.command);
    // Texts from the shared layers may come without their period; a line that leads into
    // the next ends with a colon.
    const QStringList lines = error.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        Console::err(prefix
                     + (line.endsWith(QLatin1Char(':')) ? line : ToolCommandLine::sentence(line)));
    return code;
}

int failExplained(DeviceSession &session, const Options &options, int code, QString error)
{
    // explain may replace both the code and the text. fail takes the text by reference, so it sees
    // the changed one whichever argument is evaluated first.
    return fail(options, IdentityCheck::explain(session, options, code, &error), error);
}

int set(DeviceSession &session, const Options &options)
{
    // Every entry is checked before anything is sent.
    QList<ParameterWrites::Write> writes;
    QStringList problems;
    // All problems found are reported together, one per line since fail splits at the newlines,
    // and the session has not been opened yet.
    if (!ParameterWrites::check(session, options.arguments, options.yes, &writes, &problems))
        return fail(options, ExitCode::Refused, problems.join(QLatin1String("\n")));
    // connectAll prints its own failures, so only the code is passed on.
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    // The prefix matches the one fail builds for this command. The callback lets a failed write be
    // explained by the identity check, as failExplained does for other commands.
    return ParameterWrites::write(session, writes, QStringLiteral("zelctl set: "),
                                  [&session, &options](int result, QString *error) {
                                      return IdentityCheck::explain(session, options, result,
                                                                    error);
                                  });
}

// Names are compared exactly, including case. Only cut is given the interrupt watcher.
int run(DeviceSession &session, const Options &options, InterruptWatcher *interrupt)
{
    const QString &command = options.command;
    if (command == QLatin1String("info"))
        return info(session, options);
    if (command == QLatin1String("params"))
        return params(session, options);
    if (command == QLatin1String("get"))
        return get(session, options);
    if (command == QLatin1String("set"))
        return set(session, options);
    if (command == QLatin1String("cut"))
        return cut(session, options, interrupt);
    if (command == QLatin1String("monitor"))
        return monitor(session, options);
    if (command == QLatin1String("backup"))
        return backup(session, options);
    if (command == QLatin1String("diff"))
        return diff(session, options);
    if (command == QLatin1String("restore"))
        return restore(session, options);
    if (command == QLatin1String("preview"))
        return preview(&session, options);
    if (command == QLatin1String("jog"))
        return jog(session, options);
    // Both names share one handler, which still has the command name in options.
    if (command == QLatin1String("pause") || command == QLatin1String("resume"))
        return pauseOrResume(session, options);
    if (command == QLatin1String("stop"))
        return stop(session, options);
    // Whatever matched no name above ends up here, so a new command needs its own test before this
    // line.
    return preset(session, options);
}

} // namespace Commands
