// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>

class ZelFrameTap;

// --trace: every frame the device object sent or cut from what it received, one line each on
// stderr, control bytes by their ASCII names.
class FrameTrace : public QObject
{
    Q_OBJECT
public:
    explicit FrameTrace(ZelFrameTap *tap);

    // Control bytes by their ASCII names (<STX>, <ETX>, <NUL>...), other bytes outside
    // printable ASCII as <xNN>. Longer texts keep their head and tail around a byte count.
    static QString visible(const QByteArray &bytes, int maxBytes = 1024);
};
