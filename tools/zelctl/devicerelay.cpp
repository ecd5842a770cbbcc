// SPDX-License-Identifier: LGPL-3.0-or-later
#include "devicerelay.h"

void DeviceRelay::takenFromDevice(const QByteArray &block)
{
    m_forwarded += block.size();
    emit toMachine(block);
}

void DeviceRelay::handedToDevice(const QByteArray &block)
{
    emit toDevice(block);
    // Same delimiting as the device object: a frame ends at ETX and starts at the last STX.
    const int scanFrom = m_frames.size();
    m_frames.append(block);
    int end = m_frames.indexOf('\x03', scanFrom);
    while (end >= 0) {
        const QByteArray chunk = m_frames.left(end + 1);
        m_frames.remove(0, end + 1);
        const int start = chunk.lastIndexOf('\x02');
        if (start >= 0)
            emit frameToDevice(chunk.mid(start));
        end = m_frames.indexOf('\x03');
    }
    if (m_frames.size() > MaxHeldBytes)
        m_frames = m_frames.right(MaxHeldBytes);
}
