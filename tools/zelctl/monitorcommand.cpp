// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "devicesession.h"
#include "exitcode.h"
#include "monitor.h"
#include "terminal.h"

#include <limits>

namespace Commands {

// Connects first, then keeps a Monitor alive on the stack while the session waits on a condition
// that is never true, so an interrupt is the successful way out and another result goes to fail.
int monitor(DeviceSession &session, const Options &options)
{
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    // With json set, a terminal gets lines too, not the redrawn screen.
    const bool screen = !options.json && ToolPlatform::stdoutIsTerminal();
    Monitor monitor(session, options.tcp.isEmpty() ? options.usb : options.tcp, screen);
    QString error;
    // Runs until Ctrl-C, the normal end, or until the link is gone.
    const int result = session.waitFor([] { return false; }, std::numeric_limits<int>::max(),
                                       QStringLiteral("the machine's next report"), &error);
    if (result == ExitCode::Interrupted)
        return ExitCode::Ok;
    return fail(options, result, error);
}

} // namespace Commands
