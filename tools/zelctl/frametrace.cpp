// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frametrace.h"

#include "console.h"
#include "terminaltext.h"

#include <ZelDevice/zelframetap.h>

// Passes both directions of the tap to the console trace through one shared rendering, visible;
// the object is the tap's child, so it lives no longer than the tap it listens to.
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
        return TerminalText::shownBytes(bytes);
    // The limit counts raw bytes, not the characters shown, and an odd one rounds down: maxBytes 5
    // keeps 2 bytes from each end.
    const int half = maxBytes / 2;
    return TerminalText::shownBytes(bytes.left(half))
        + QStringLiteral(" ... (%1 bytes in all) ... ").arg(bytes.size())
        + TerminalText::shownBytes(bytes.right(half));
}
