// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "cutjob.h"
#include "devicesession.h"
#include "exitcode.h"
#include "pltjob.h"

namespace Commands {

int cut(DeviceSession &session, const Options &options, InterruptWatcher *interrupt)
{
    // The file is checked before the machine is even contacted.
    PltJob job;
    QString error;
    if (!job.load(options.arguments.first(), &error))
        return fail(options, ExitCode::Refused, error);
    const int connected = connectAll(session, options);
    if (connected != ExitCode::Ok)
        return connected;
    CutJob runner(session, interrupt);
    const int result = runner.run(job, options.copies, options.qr, options.timeoutMs, &error);
    return result == ExitCode::Ok ? result : fail(options, result, error);
}

} // namespace Commands
