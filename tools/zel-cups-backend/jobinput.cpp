// SPDX-License-Identifier: LGPL-3.0-or-later
#include "jobinput.h"

#include <pltfile.h>

#include <QtCore/QFile>

#include <cstdio>

// Reads the whole job from a named file or standard input and returns either its bytes or an
// error.
JobInput JobInput::read(const QString &path)
{
    JobInput input;
    QFile file;
    // The comma expression sets the name before it opens the file; its value is that of open().
    const bool opened = path.isEmpty() ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        input.error = tr("The job cannot be read: %1").arg(file.errorString());
        return input;
    }
    // One byte more than allowed tells a job that is too large without reading it all.
    input.bytes = file.read(PltFile::MaxBytes + 1);
    if (input.bytes.size() > PltFile::MaxBytes) {
        // A cut-off job must not pass for a whole one, so the bytes go when an error is set.
        input.bytes.clear();
        input.error = tr("The job is larger than %1 MiB, the most a cutter job may hold")
                          .arg(PltFile::MaxBytes / (1024 * 1024));
    } else if (file.error() != QFile::NoError) {
        input.bytes.clear();
        input.error = tr("The job cannot be read: %1").arg(file.errorString());
    }
    return input;
}
