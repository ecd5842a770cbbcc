// SPDX-License-Identifier: LGPL-3.0-or-later
#include "framerecorder.h"

#include "devicerelay.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

const char ToMachine[] = "to_machine";
const char FromMachine[] = "from_machine";

} // namespace

FrameRecorder::FrameRecorder(DeviceRelay *relay, const QString &path) : QObject(relay), m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qWarning("FrameRecorder::FrameRecorder: cannot write %s: %s", qPrintable(path),
                 qPrintable(m_file.errorString()));
    m_clock.start();
    connect(relay, &DeviceRelay::toMachine, this,
            [this](const QByteArray &block) { take(m_toMachine, ToMachine, block); });
    connect(relay, &DeviceRelay::toDevice, this,
            [this](const QByteArray &block) { take(m_fromMachine, FromMachine, block); });
}

FrameRecorder::~FrameRecorder()
{
    write(ToMachine, m_toMachine);
    write(FromMachine, m_fromMachine);
}

bool FrameRecorder::canWrite(const QString &path, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    *error = QStringLiteral("cannot write the recording %1: %2.").arg(path, file.errorString());
    return false;
}

void FrameRecorder::take(QByteArray &pending, const char *direction, const QByteArray &block)
{
    pending += block;
    int end;
    while ((end = pending.indexOf('\x03')) >= 0) {
        write(direction, pending.left(end + 1));
        pending.remove(0, end + 1);
    }
}

void FrameRecorder::write(const char *direction, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !m_file.isOpen())
        return;
    const QJsonObject entry{{QStringLiteral("dir"), QLatin1String(direction)},
                            {QStringLiteral("ms"), m_clock.elapsed()},
                            {QStringLiteral("bytes"), QString::fromLatin1(bytes)}};
    m_file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}
