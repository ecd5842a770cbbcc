// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pltfile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Line breaks and tabs are common in PLT files; every other control byte, STX and ETX above
// all, would break the frame or reach the machine as a command it never got from the file.
bool isTextByte(char c)
{
    return uchar(c) >= 0x20 ? c != '\x7f' : (c == '\n' || c == '\r' || c == '\t');
}

} // namespace

PltFile PltFile::read(const QString &path)
{
    PltFile job;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        job.error = tr("Cannot read %1: %2").arg(name, file.errorString());
        return job;
    }
    // One byte more than allowed tells a file that is too large without reading it whole.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        job.error = tr("Cannot read %1: %2").arg(name, file.errorString());
        return job;
    }
    if (bytes.size() > MaxBytes) {
        job.error = tr("%1 is larger than %2 MiB").arg(name).arg(MaxBytes / (1024 * 1024));
        return job;
    }
    if (bytes.trimmed().isEmpty()) {
        job.error = tr("%1 is empty").arg(name);
        return job;
    }
    for (int i = 0; i < bytes.size(); ++i) {
        if (!isTextByte(bytes.at(i))) {
            job.error = tr("%1 is not a PLT text file (control byte 0x%2 at offset %3)")
                            .arg(name)
                            .arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'))
                            .arg(i);
            return job;
        }
    }
    const QString text = QString::fromLocal8Bit(bytes);
    if (text.toLocal8Bit() != bytes) {
        job.error = tr("%1 holds characters that the link cannot carry unchanged").arg(name);
        return job;
    }
    job.text = text;
    return job;
}
