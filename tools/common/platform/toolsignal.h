// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QtGlobal>

#include <csignal>

// The signals that end a tool, by number. POSIX systems give their own; elsewhere the
// traditional numbers stand in, so that an exit code (128 + the number) reads the same on
// every system.
namespace ToolSignal {

#ifdef Q_OS_UNIX
constexpr int Hangup = SIGHUP;
constexpr int BrokenPipe = SIGPIPE;
#else
constexpr int Hangup = 1;
constexpr int BrokenPipe = 13;
#endif
constexpr int Interrupt = SIGINT;
constexpr int Terminate = SIGTERM;

} // namespace ToolSignal
