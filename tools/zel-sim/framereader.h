// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "joblimit.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace ZelSim {

// Cuts device frames out of a byte stream the way the machine's controller does: a frame ends
// at an ETX (0x03) and starts at the last STX (0x02) before it; the length field is not
// trusted and anything between frames is junk. An unfinished frame waits for more bytes, up
// to maxBuffered bytes; past that the buffer is thrown away.
class FrameReader
{
public:
    static constexpr int defaultMaxBuffered = ZelTools::MaxJobFrameBytes;

    explicit FrameReader(int maxBuffered = defaultMaxBuffered);

    // Appends bytes and returns the frames they complete (STX through ETX), in order.
    QList<QByteArray> feed(const QByteArray &bytes);
    // Bytes thrown away because an unfinished frame outgrew the buffer, since construction.
    qint64 overflowed() const { return m_overflowed; }
    int buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    int m_scanned = 0; // bytes of m_buffer already known to hold no ETX
    int m_maxBuffered;
    qint64 m_overflowed = 0;
};

} // namespace ZelSim
