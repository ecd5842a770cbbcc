// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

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

private:
    QByteArray m_input;
    int m_pos = 0;
};

} // namespace ZelFuzz
