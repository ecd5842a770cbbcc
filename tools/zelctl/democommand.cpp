// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "exitcode.h"

namespace Commands {

int demo(const Options &options, InterruptWatcher *)
{
    return fail(options, ExitCode::Failure, QStringLiteral("the simulated machine is not built yet."));
}

} // namespace Commands
