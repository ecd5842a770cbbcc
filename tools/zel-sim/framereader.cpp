// SPDX-License-Identifier: LGPL-3.0-or-later
#include "framereader.h"

namespace ZelSim {

namespace {
constexpr char stx = 0x02;
constexpr char etx = 0x03;
} // namespace

FrameReader::FrameReader(int maxBuffered) : m_maxBuffered(maxBuffered)
{ }

QList<QByteArray> FrameReader::feed(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    QList<QByteArray> frames;
    int start = 0;
    for (;;) {
        const int end = m_buffer.indexOf(etx, qMax(start, m_scanned));
        if (end < 0)
            break;
        const int open = m_buffer.lastIndexOf(stx, end);
        if (open >= start)
            frames << m_buffer.mid(open, end - open + 1);
        start = end + 1;
    }
    m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    // The largest job a host sends fits; beyond that the sender is not speaking frames at all.
    if (m_buffer.size() > m_maxBuffered) {
        m_overflowed += m_buffer.size();
        m_buffer.clear();
        m_scanned = 0;
    }
    return frames;
}

} // namespace ZelSim
