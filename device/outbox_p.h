// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QQueue>
#include <QtCore/QTimer>

// Frames waiting for the link, in the order they were sent. The link is fed from here in
// slices while it holds less than one slice, so a long job is never copied into the socket or
// converted for the USB transport in one go, and the event loop keeps turning while it leaves.
class ZelOutbox
{
public:
    // What the link is given at a time, and how little it may hold before it is fed again.
    static constexpr int SliceBytes = 64 * 1024;

    ZelOutbox() { topUp.setSingleShot(true); }

    void enqueue(const QByteArray &frame)
    {
        m_frames.enqueue(frame);
        m_bytes += frame.size();
    }
    bool isEmpty() const { return m_frames.isEmpty(); }
    qint64 bytes() const { return m_bytes; }
    void clear()
    {
        m_frames.clear();
        m_headPos = 0;
        m_releasedPos = 0;
        m_bytes = 0;
        topUp.stop();
    }

    // The next part of the oldest frame, about one slice; a frame that fits is given whole and
    // not copied. With asText, a cut falls only between two ASCII bytes: each part then decodes
    // from UTF-8 to the same text it has within the whole frame, and back to the same bytes.
    QByteArray take(bool asText)
    {
        const QByteArray &head = m_frames.head();
        const int end = cutAfter(head, m_headPos, asText);
        const QByteArray part
            = m_headPos == 0 && end == head.size() ? head : head.mid(m_headPos, end - m_headPos);
        m_bytes -= part.size();
        m_headPos = end;
        if (m_headPos == head.size()) {
            m_frames.dequeue();
            m_headPos = 0;
            m_releasedPos = 0;
        } else {
            releaseSent();
        }
        return part;
    }

    // Fires on the next turn of the event loop to feed the link again, outside the
    // transports' own signals, where a host slot may delete the device object.
    QTimer topUp;

private:
    void releaseSent();

    static int cutAfter(const QByteArray &frame, int from, bool asText)
    {
        const int size = frame.size();
        if (size - from <= SliceBytes)
            return size;
        const int wanted = from + SliceBytes;
        if (!asText)
            return wanted;
        const auto ascii = [&frame](int i) { return uchar(frame.at(i)) < 0x80; };
        const auto cutsCleanly = [&](int i) { return ascii(i - 1) && ascii(i); };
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

    QQueue<QByteArray> m_frames;
    int m_headPos = 0;
    // How much of the oldest frame's memory has gone back to the system.
    int m_releasedPos = 0;
    qint64 m_bytes = 0;
};
