// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frametrace.h"

#include "console.h"

#include <ZelDevice/zelframetap.h>

namespace {

const char *const controlNames[32]
    = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

QString visibleBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const uchar u = uchar(c);
        if (u < 32)
            out += QLatin1Char('<') + QLatin1String(controlNames[u]) + QLatin1Char('>');
        else if (u == 0x7f)
            out += QLatin1String("<DEL>");
        else if (u > 0x7f)
            out += QStringLiteral("<x%1>").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

} // namespace

FrameTrace::FrameTrace(ZelFrameTap *tap) : QObject(tap)
{
    connect(tap, &ZelFrameTap::frameSent, this, [](const QByteArray &frame) {
        Console::trace(QStringLiteral("->"), QStringLiteral("frame"), visible(frame));
    });
    connect(tap, &ZelFrameTap::frameReceived, this, [](const QByteArray &frame) {
        Console::trace(QStringLiteral("<-"), QStringLiteral("frame"), visible(frame));
    });
}

QString FrameTrace::visible(const QByteArray &bytes, int maxBytes)
{
    if (bytes.size() <= maxBytes)
        return visibleBytes(bytes);
    const int half = maxBytes / 2;
    return visibleBytes(bytes.left(half))
        + QStringLiteral(" ... (%1 bytes in all) ... ").arg(bytes.size())
        + visibleBytes(bytes.right(half));
}
