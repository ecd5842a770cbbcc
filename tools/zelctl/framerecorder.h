// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QObject>

class ZelFrameTap;

// --record FILE: every frame the device object sent or cut from what it received, with its time, so that a
// session can be looked at later or played back by "zel-sim --replay". One JSON object per
// line:
//
//   {"dir":"to_machine","ms":1204,"bytes":"\u000216;CMD;GET138;\u0003"}
//
// "dir" is "to_machine" or "from_machine"; "ms" the time since the recording began; "bytes"
// the frame STX through ETX, each byte as the character of the same code (Latin-1), so control
// bytes appear as JSON escapes (\u0002).
class FrameRecorder : public QObject
{
    Q_OBJECT
public:
    FrameRecorder(ZelFrameTap *tap, const QString &path);

    // Whether path can be written, checked before anything is sent.
    static bool canWrite(const QString &path, QString *error);

private:
    void write(const char *direction, const QByteArray &bytes);

    QFile m_file;
    QElapsedTimer m_clock;
};
