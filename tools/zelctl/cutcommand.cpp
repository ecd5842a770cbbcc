// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "console.h"
#include "cutjob.h"
#include "devicesession.h"
#include "exitcode.h"
#include "workarea.h"

#include <pltfile.h>

namespace Commands {

// Goes from file to connection to size check to CutJob, and each stage returns early on failure,
// so nothing is sent to cut until the earlier ones pass.
int cut(DeviceSession &session, const Options &options, InterruptWatcher *interrupt)
{
    // The file is checked before the machine is even contacted.
    const PltFile job = PltFile::read(options.arguments.first());
    if (!job.error.isEmpty())
        return fail(options, ExitCode::Refused, job.error);
    for (const QString &note : job.notes)
        Console::err(job.name + QStringLiteral(": ") + note);
    QString error;
    const int connected = connectAll(session, options);
    // connectAll() has already printed its failure; calling fail() here would report it twice.
    if (connected != ExitCode::Ok)
        return connected;
    // With --force the work area is not even requested, so this exchange can't stop the cut.
    if (!options.force) {
        QSizeF area;
        const int read = WorkArea::read(session, &area, &error);
        if (read != ExitCode::Ok)
            return failExplained(session, options, read, error);
        // QSizeF::isEmpty() holds when either side is zero or less, so 600 x 0 also counts as no
        // area.
        if (area.isEmpty()) {
            Console::err(QStringLiteral("The machine reports no work area; the job's size is not "
                                        "checked."));
        } else {
            const QString misfit = job.workAreaMisfit(area);
            if (!misfit.isEmpty())
                return fail(options, ExitCode::Refused,
                            misfit + QStringLiteral("; --force cuts it anyway."));
        }
    }
    // Both setters must come before run(), which starts with the idle check that uses them: force
    // turns a busy machine into a warning, and a watch of 0 ms or less skips the check.
    CutJob runner(session, interrupt);
    runner.setForce(options.force);
    runner.setBusyWatch(options.busyWatchMs);
    const int result = runner.run(job, options.copies, options.qr, options.timeoutMs,
                                  options.scanTimeoutMs, &error);
    return result == ExitCode::Ok ? result : fail(options, result, error);
}

} // namespace Commands
