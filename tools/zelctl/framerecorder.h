// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QObject>

class DeviceRelay;

// --record FILE: every frame through the relay, both directions, with its time, so that a
// session can be looked at later or played back by "zel-sim --replay". One JSON object per
// line:
//
//   {"dir":"to_machine","ms":1204,"bytes":"\u000216;CMD;GET138;\u0003"}
//
// "dir" is "to_machine" or "from_machine"; "ms" the time since the recording began; "bytes"
// the bytes through the frame's ETX (with whatever came before it on the line), each byte as
// the character of the same code (Latin-1), so control bytes appear as JSON escapes (\u0002).
// Bytes left without an ETX when the link ends are written as a last entry of their own.
class FrameRecorder : public QObject
{
    Q_OBJECT
public:
    FrameRecorder(DeviceRelay *relay, const QString &path);
    ~FrameRecorder() override;

    // Whether path can be written, checked before anything is sent.
    static bool canWrite(const QString &path, QString *error);

private:
    void take(QByteArray &pending, const char *direction, const QByteArray &block);
    void write(const char *direction, const QByteArray &bytes);

    QFile m_file;
    QElapsedTimer m_clock;
    QByteArray m_toMachine;
    QByteArray m_fromMachine;
};
