// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// Cuts the byte blocks of one direction into device frames for display, keeping whatever else
// is on the line (garbage, frames split across blocks) so the trace shows exactly what went by.
class TraceSplitter
{
public:
    enum Kind { Frame, FrameBegins, FrameContinues, FrameEnds, Garbage };
    struct Piece
    {
        Kind kind;
        QByteArray bytes;
    };

    QList<Piece> feed(const QByteArray &block);

    static QString kindName(Kind kind);
    // Control bytes by their ASCII names (<STX>, <ETX>, <NUL>...), other bytes outside
    // printable ASCII as <xNN>. Longer texts keep their head and tail around a byte count.
    static QString visible(const QByteArray &bytes, int maxBytes = 1024);

private:
    bool m_inFrame = false;
};
