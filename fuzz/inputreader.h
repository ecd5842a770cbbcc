// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstring>

namespace ZelFuzz {

// Takes a fuzz input apart from the front. Past the end every read gives zeros or nothing,
// so a short input is still a whole, well-defined case.
class InputReader
{
public:
    explicit InputReader(const QByteArray &input)
        : m_input(input)
    {
    }

    bool atEnd() const { return m_pos >= m_input.size(); }

    quint8 byte()
    {
        return atEnd() ? 0 : quint8(m_input.at(m_pos++));
    }

    quint16 u16()
    {
        const quint16 low = byte();
        return quint16(low | (quint16(byte()) << 8));
    }

    quint32 u32()
    {
        const quint32 low = u16();
        return low | (quint32(u16()) << 16);
    }

    QByteArray bytes(int count)
    {
        const QByteArray part = m_input.mid(m_pos, count);
        m_pos += part.size();
        return part;
    }

    // A piece of 0 to 255 bytes, its length in the byte before it.
    QByteArray piece() { return bytes(byte()); }

    // A piece as piece() reads it, except that a length byte of 255 is followed by a count
    // byte and a fill byte: that byte repeated (count + 1) units long. A few bytes of input
    // then stand for a piece beyond the bounds the code under test keeps (a frame's 64 KiB),
    // which mutating a long input would reach only slowly. A run of one byte makes one long
    // field or frame, never thousands of short ones; all expanded pieces of one input
    // together hold at most MaxExpandedBytes, so no input costs much more than another.
    static constexpr int MaxExpandedBytes = 72 * 1024;

    QByteArray expandingPiece(int unitBytes)
    {
        const quint8 length = byte();
        if (length < 255)
            return bytes(length);
        const int size = expandedSize(unitBytes);
        return QByteArray(size, char(byte()));
    }

    // The text of an expanding piece, as text() reads it. A run is made as the character it
    // reads as, not decoded byte by byte: UTF-8 decoding of tens of kilobytes would cost
    // more than what the text is fed to.
    QString expandingText(int unitBytes)
    {
        const quint8 length = byte();
        if (length < 255)
            return text(bytes(length));
        const int size = expandedSize(unitBytes);
        const quint8 fill = byte();
        if (fill == 0)
            return QString();
        // A byte of 0x80 or more starts no whole UTF-8 sequence in a run of itself.
        return QString(size, fill < 0x80 ? QChar(fill) : QChar(QChar::ReplacementCharacter));
    }

    // The text of a piece, up to its first NUL byte as QString::fromUtf8(QByteArray) reads it.
    // That overload finds the NUL with an inline loop, compiled into the harness and traced
    // byte by byte; memchr finds it at once in a piece of many kilobytes.
    static QString text(const QByteArray &piece)
    {
        const void *nul = std::memchr(piece.constData(), 0, size_t(piece.size()));
        const int size = nul ? int(static_cast<const char *>(nul) - piece.constData()) : piece.size();
        return QString::fromUtf8(piece.constData(), size);
    }

private:
    int expandedSize(int unitBytes)
    {
        const int size = qMin((int(byte()) + 1) * unitBytes, m_expandBudget);
        m_expandBudget -= size;
        return size;
    }

    QByteArray m_input;
    int m_pos = 0;
    int m_expandBudget = MaxExpandedBytes;
};

} // namespace ZelFuzz
