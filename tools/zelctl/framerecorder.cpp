// SPDX-License-Identifier: LGPL-3.0-or-later
#include "framerecorder.h"

#include <ZelDevice/zelframetap.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

// Writes each non-empty frame a ZelFrameTap reports as one line of compact JSON, with its
// direction, the milliseconds since the recorder was made and its bytes. If the file cannot be
// opened, a warning is given and write() drops the frames, so the session runs on without a
// recording.
const char ToMachine[] = "to_machine";
const char FromMachine[] = "from_machine";

} // namespace

FrameRecorder::FrameRecorder(ZelFrameTap *tap, const QString &path) : QObject(tap), m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qWarning("FrameRecorder::FrameRecorder: cannot write %s: %s", qPrintable(path),
                 qPrintable(m_file.errorString()));
    m_clock.start();
    connect(tap, &ZelFrameTap::frameSent, this,
            [this](const QByteArray &frame) { write(ToMachine, frame); });
    connect(tap, &ZelFrameTap::frameReceived, this,
            [this](const QByteArray &frame) { write(FromMachine, frame); });
}

// Tests by really opening the file, which creates it or empties an existing one.
bool FrameRecorder::canWrite(const QString &path, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    *error = QStringLiteral("cannot write the recording %1: %2.").arg(path, file.errorString());
    return false;
}

void FrameRecorder::write(const char *direction, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !m_file.isOpen())
        return;
    // Latin-1 maps each byte to one character, 0x02 to U+0002 for example, so the bytes can be
    // recovered exactly.
    const QJsonObject entry{{QStringLiteral("dir"), QLatin1String(direction)},
                            {QStringLiteral("ms"), m_clock.elapsed()},
                            {QStringLiteral("bytes"), QString::fromLatin1(bytes)}};
    m_file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    // Flushed per frame, so that a process that ends abruptly leaves the earlier lines in the
    // file.
    m_file.flush();
}
