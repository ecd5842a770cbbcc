// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVarLengthArray>

/// A reply line (STX through ETX) cut once for the reply dispatchers: its pieces on ";" and
/// the fields of its first item (piece 2) on ",", empty ones kept, each read as a view into
/// the line, which the object keeps. A model dispatcher that looks at a reply first hands the
/// same object on to ZelCommonInterface::dispatchReply(), so the line is cut only once.
class ZELDEVICE_EXPORT ZelReplyLine
{
public:
    /// Cuts @p line.
    explicit ZelReplyLine(const QString &line);

    /// The whole line.
    const QString &line() const { return m_line; }
    /// Whether the line has the three pieces a reply needs.
    bool isReply() const { return pieceCount() >= 3; }

    /// The number of pieces on ";": 0 is STX with the length digits, 1 the frame type ("CMD",
    /// "CCMD"), then the reply items; the last is what follows the final ";" (the ETX).
    int pieceCount() const { return int(m_pieceEnds.size()); }
    /// Piece @p index, 0 <= @p index < pieceCount().
    QStringView piece(int index) const;

    /// The number of fields of piece 2 on "," (a CCMD reply's comma list); 0 for a line
    /// that is no reply.
    int fieldCount() const { return int(m_fieldEnds.size()); }
    /// Field @p index of piece 2, 0 <= @p index < fieldCount().
    QStringView field(int index) const;
    /// Field @p index read as a decimal integer the way QString::toInt() reads it; 0 when it
    /// is not one.
    int fieldNumber(int index) const;

private:
    QString m_line;
    // Where each piece and each field ends (its separator or the end of what is cut); the next
    // one starts just after.
    QVarLengthArray<int, 8> m_pieceEnds;
    QVarLengthArray<int, 8> m_fieldEnds;
};
