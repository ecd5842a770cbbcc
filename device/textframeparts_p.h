// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>
#include <ZelDevice/zeltextframe.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Where a part of a text of size units that starts at from and holds about chars units ends:
// between two ASCII units nearest before that point (or after it, when there is none), so the
// part converts to exactly the bytes it has within the whole; size when no such place is left.
template<typename IsAsciiAt>
int zelCutBetweenAscii(int size, int from, int chars, IsAsciiAt isAsciiAt)
{
    if (size - from <= chars)
        return size;
    const int wanted = from + chars;
    const auto cutsCleanly = [&isAsciiAt](int i) { return isAsciiAt(i - 1) && isAsciiAt(i); };
    for (int i = wanted; i > from + 1; --i) {
        if (cutsCleanly(i))
            return i;
    }
    for (int i = wanted + 1; i < size; ++i) {
        if (cutsCleanly(i))
            return i;
    }
    return size;
}

// A text frame made into bytes a part at a time while it leaves: a job of many megabytes is
// neither converted to local 8-bit bytes nor copied in one go, so the event loop keeps turning.
// The head needs the payload's length in bytes, so the text is measured first, also a part at
// a time. Text is cut only between two ASCII characters: in the local 8-bit encodings
// (ASCII-compatible, and back in their initial state after an ASCII character) each part then
// converts to exactly the bytes it has within the whole text.
class ZELDEVICE_EXPORT ZelTextFrameParts
{
public:
    // About what one part holds, in characters.
    static constexpr int SliceChars = 64 * 1024;
    // About what one measuring step reads, in characters: no more than a part, as a step is
    // read at the same cost as a part is converted, and a turn of the event loop takes one.
    static constexpr int MeasureChars = SliceChars;

    explicit ZelTextFrameParts(const ZelTextFrame &frame);

    bool measured() const { return m_measured; }
    // Measures the next part of the text; true once the whole is. A frame too long to be one
    // is then left empty, with pack()'s warning.
    bool measure();
    // The frame's bytes still to be taken; until the text is measured, the part measured and
    // one byte per character of the rest.
    qint64 bytesLeft() const;
    bool atEnd() const { return measured() && m_bytesTaken == m_frameBytes; }
    // The next part of the measured frame, about a slice of the text: the head comes with the
    // first, the end with the last.
    QByteArray take();
    // Whether every part is UTF-8 as it stands: the local encoding is UTF-8.
    bool partsAreUtf8() const { return m_partsAreUtf8; }

private:
    // Where a part that starts at from and holds about chars characters ends.
    int cutAfter(int from, int chars) const;

    QByteArray m_type;
    QString m_text;
    // Whether an ASCII character is one byte of the same value in the local encoding, so an
    // ASCII part's length in bytes is its length in characters.
    bool m_asciiIsBytes;
    bool m_partsAreUtf8;
    int m_measuredTo = 0;
    bool m_measured = false;
    qint64 m_payloadBytes = 0;
    qint64 m_frameBytes = 0;
    QByteArray m_head;
    int m_takenTo = 0;
    qint64 m_bytesTaken = 0;
};
