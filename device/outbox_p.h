// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include "textframeparts_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimer>

#include <deque>
#include <memory>

// Frames waiting for the link, in the order they were sent. The link is fed from here in
// slices while it holds less than one slice, so a long job is never copied into the socket or
// converted for the USB transport in one go, and the event loop keeps turning while it leaves.
class ZELDEVICE_EXPORT ZelOutbox
{
public:
    // What the link is given at a time, and how little it may hold before it is fed again.
    static constexpr int SliceBytes = 64 * 1024;

    ZelOutbox() { topUp.setSingleShot(true); }

    void enqueue(const QByteArray &frame)
    {
        m_frames.push_back({frame, nullptr});
        m_bytes += frame.size();
    }
    // A frame whose payload is text, framed as it leaves.
    void enqueue(const ZelTextFrame &frame)
    {
        m_frames.push_back({QByteArray(), std::make_unique<ZelTextFrameParts>(frame)});
        m_bytes += m_frames.back().text->bytesLeft();
    }
    bool isEmpty() const { return m_frames.empty(); }
    qint64 bytes() const { return m_bytes; }
    void clear()
    {
        m_frames.clear();
        m_headPos = 0;
        m_releasedPos = 0;
        m_bytes = 0;
        topUp.stop();
    }

    // Whether the oldest frame can be taken from: a text frame is measured first, a step per
    // call, and is ready on the call after its last step. A text frame too long to be a frame
    // is dropped here.
    bool headReady();

    // The next part of the oldest frame, about one slice; a frame that fits is given whole and
    // not copied. With asText, a cut falls only between two ASCII bytes: each part then decodes
    // from UTF-8 to the same text it has within the whole frame, and back to the same bytes.
    // A text frame is cut so always.
    QByteArray take(bool asText);
    // Whether every part take() gives of the oldest frame is UTF-8 as it stands: a text frame's
    // are in a UTF-8 locale; a frame of bytes may hold anything.
    bool headIsUtf8() const
    {
        const ZelTextFrameParts *text = m_frames.front().text.get();
        return text && text->partsAreUtf8();
    }

    // Fires on the next turn of the event loop to feed the link again, outside the
    // transports' own signals, where a host slot may delete the device object.
    QTimer topUp;

private:
    Q_DISABLE_COPY(ZelOutbox)

    struct Entry
    {
        QByteArray bytes;
        std::unique_ptr<ZelTextFrameParts> text;
    };

    void dequeue();
    void releaseSent();

    static int cutAfter(const QByteArray &frame, int from, bool asText)
    {
        if (!asText)
            return qMin(int(frame.size()), from + SliceBytes);
        return zelCutBetweenAscii(int(frame.size()), from, SliceBytes,
                                  [&frame](int i) { return uchar(frame.at(i)) < 0x80; });
    }

    std::deque<Entry> m_frames;
    int m_headPos = 0;
    // How much of the oldest frame's memory has gone back to the system.
    int m_releasedPos = 0;
    qint64 m_bytes = 0;
};
