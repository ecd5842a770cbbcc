// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tracesplitter.h"

namespace {

// Splits a stream of byte blocks at STX and ETX into labelled pieces and renders bytes as readable
// text. feed keeps only m_inFrame from one block to the next, so each direction needs its own
// splitter, fed in order of arrival. The pieces of a block joined together give back exactly that
// block.
constexpr char Stx = '\x02';
constexpr char Etx = '\x03';

const char *const controlNames[32]
    = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

QString visibleBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed: 0x80 would then be negative, pass the test for control bytes
        // and index outside the table.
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

QList<TraceSplitter::Piece> TraceSplitter::feed(const QByteArray &block)
{
    QList<Piece> pieces;
    QByteArray current;
    bool startedHere = false;
    auto flush = [&](Kind kind) {
        if (!current.isEmpty())
            pieces.append({kind, current});
        current.clear();
    };
    // For example, "ab<STX>cd" gives Garbage "ab" and FrameBegins "<STX>cd"; a next block
    // "ef<ETX>" gives FrameEnds.
    for (char c : block) {
        if (c == Stx) {
            // A new frame start cuts off whatever came before it.
            flush(m_inFrame ? (startedHere ? FrameBegins : FrameContinues) : Garbage);
            current.append(c);
            m_inFrame = true;
            startedHere = true;
        } else if (c == Etx) {
            current.append(c);
            // An ETX with no open frame ends a garbage piece and stays in it.
            flush(m_inFrame ? (startedHere ? Frame : FrameEnds) : Garbage);
            m_inFrame = false;
            startedHere = false;
        } else {
            current.append(c);
        }
    }
    flush(m_inFrame ? (startedHere ? FrameBegins : FrameContinues) : Garbage);
    return pieces;
}

QString TraceSplitter::kindName(Kind kind)
{
    switch (kind) {
    case Frame:
        return QStringLiteral("frame");
    case FrameBegins:
        return QStringLiteral("frame begins");
    case FrameContinues:
        return QStringLiteral("frame continues");
    case FrameEnds:
        return QStringLiteral("frame ends");
    case Garbage:
        break;
    }
    return QStringLiteral("garbage");
}

QString TraceSplitter::visible(const QByteArray &bytes, int maxBytes)
{
    if (bytes.size() <= maxBytes)
        return visibleBytes(bytes);
    // The limit counts raw bytes, not characters shown: with 1024, a 1025-byte block shows 512 at
    // each end and leaves out one.
    const int half = maxBytes / 2;
    return visibleBytes(bytes.left(half))
        + QStringLiteral(" ... (%1 bytes in all) ... ").arg(bytes.size())
        + visibleBytes(bytes.right(half));
}
