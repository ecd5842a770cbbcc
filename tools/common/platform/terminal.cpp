// SPDX-License-Identifier: LGPL-3.0-or-later
#include "terminal.h"

#include <QtCore/QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <cstdio>
#include <io.h>
#endif

namespace ToolPlatform {

// Asks the C library whether standard output is a terminal; systems that are neither Unix nor
// Windows get a plain false.
bool stdoutIsTerminal()
{
#if defined(Q_OS_UNIX)
    return ::isatty(STDOUT_FILENO) == 1;
#elif defined(Q_OS_WIN)
    return ::_isatty(::_fileno(stdout)) != 0;
#else
    return false;
#endif
}

} // namespace ToolPlatform
