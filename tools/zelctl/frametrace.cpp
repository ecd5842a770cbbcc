// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frametrace.h"

#include "console.h"
#include "devicerelay.h"

FrameTrace::FrameTrace(DeviceRelay *relay) : QObject(relay)
{
    connect(relay, &DeviceRelay::toMachine, this,
            [this](const QByteArray &block) { print(m_sent, QStringLiteral("->"), block); });
    connect(relay, &DeviceRelay::toDevice, this,
            [this](const QByteArray &block) { print(m_received, QStringLiteral("<-"), block); });
}

void FrameTrace::print(TraceSplitter &splitter, const QString &direction, const QByteArray &block)
{
    const QList<TraceSplitter::Piece> pieces = splitter.feed(block);
    for (const TraceSplitter::Piece &piece : pieces)
        Console::trace(direction, TraceSplitter::kindName(piece.kind),
                       TraceSplitter::visible(piece.bytes));
}
