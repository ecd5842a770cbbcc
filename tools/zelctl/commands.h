// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "options.h"

class DeviceSession;
class InterruptWatcher;

// One function per command. Each checks its input first, connects only when that passed, and
// returns an ExitCode.
namespace Commands {

int info(DeviceSession &session, const Options &options);
int params(DeviceSession &session, const Options &options);
int get(DeviceSession &session, const Options &options);
int set(DeviceSession &session, const Options &options);
int cut(DeviceSession &session, const Options &options, InterruptWatcher *interrupt);
int jog(DeviceSession &session, const Options &options);
// origin set and home.
int preset(DeviceSession &session, const Options &options);
int pauseOrResume(DeviceSession &session, const Options &options);
int stop(DeviceSession &session, const Options &options);
int demo(const Options &options, InterruptWatcher *interrupt);
int backup(DeviceSession &session, const Options &options);
// Exit code Differs when the machine's values are not the backup's.
int diff(DeviceSession &session, const Options &options);
int restore(DeviceSession &session, const Options &options);
// Follows the machine until Ctrl-C (exit code 0) or until the link is gone.
int monitor(DeviceSession &session, const Options &options);
// Without a session the work area is the one given (or none), and no machine is asked.
int preview(DeviceSession *session, const Options &options);
// Writes the PLT job of an SVG drawing; needs no machine.
int convert(const Options &options);
// Runs the command of options (every one but demo) on a session whose plugin is loaded.
int run(DeviceSession &session, const Options &options, InterruptWatcher *interrupt);

// Connects to the machine and, when asked for, to the cloud; reports failures itself.
int connectAll(DeviceSession &session, const Options &options);
// Waits until the registration attachCloud started is decided and says in one line how it
// went; exit code Cloud when it failed.
int awaitRegistration(DeviceSession &session, const Options &options);
// Prints "zelctl COMMAND: error" and passes the code on.
int fail(const Options &options, int code, const QString &error);
// fail() for the first exchange of a command: a machine that answers, but not this request,
// may be another model than the plugin's, which the error then says instead.
int failExplained(DeviceSession &session, const Options &options, int code, QString error);

} // namespace Commands
