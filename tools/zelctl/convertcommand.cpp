// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "console.h"
#include "exitcode.h"

#include <pltfile.h>
#include <svgjob.h>

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <cstdio>

namespace Commands {

// Reads the drawing into a PLT job, then writes the job's text to standard output or to a file,
// with each failure returned through fail(). The argument list must not be empty, since its first
// entry is taken unchecked.
int convert(const Options &options)
{
    const QString path = options.arguments.first();
    if (!SvgJob::isSvgName(path))
        return fail(options, ExitCode::Usage,
                    QStringLiteral("convert takes an SVG drawing, FILE.svg; %1 is not one.")
                        .arg(path));
    const PltFile job = PltFile::read(path);
    if (!job.error.isEmpty())
        return fail(options, ExitCode::Refused, job.error);
    // Notes go to stderr, so with "-" they don't mix with the job data on stdout.
    for (const QString &note : job.notes)
        Console::err(job.name + QStringLiteral(": ") + note);
    // Encoded once up front, because the write checks below compare byte counts, not characters.
    const QByteArray bytes = job.text.toLocal8Bit();
    if (options.output == QLatin1String("-")) {
        QFile out;
        // The flush belongs to the check: buffered bytes may fail only when they are pushed out.
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
            || !out.flush())
            return fail(options, ExitCode::Failure,
                        QStringLiteral("cannot write to standard output: %1.")
                            .arg(out.errorString()));
        return ExitCode::Ok;
    }
    // A job file is whole or not there: a cutter must never get half a drawing.
    QSaveFile out(options.output);
    // Until commit() succeeds the target keeps its old content; an early return discards the
    // temporary file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(options, ExitCode::Failure,
                    QStringLiteral("cannot write %1: %2.").arg(options.output, out.errorString()));
    return ExitCode::Ok;
}

} // namespace Commands
