// SPDX-License-Identifier: LGPL-3.0-or-later
#include "outbox_p.h"

#include "pagerelease_p.h"

namespace {

// Below this a frame's memory is given back in one go when it has left, at no cost worth
// spreading.
constexpr int ReleaseFromBytes = 1024 * 1024;

} // namespace

bool ZelOutbox::headReady()
{
    while (!m_frames.empty()) {
        ZelTextFrameParts *text = m_frames.front().text.get();
        if (!text || text->measured())
            return true;
        // A measuring step is a turn's work; the frame's first part follows on the next turn.
        const qint64 before = text->bytesLeft();
        const bool measured = text->measure();
        m_bytes += text->bytesLeft() - before;
        if (!measured || !text->atEnd())
            return false;
        // Too long to be a frame: dropped with pack()'s warning.
        dequeue();
    }
    return true;
}

QByteArray ZelOutbox::take(bool asText)
{
    Entry &entry = m_frames.front();
    if (entry.text) {
        const QByteArray part = entry.text->take();
        m_bytes -= part.size();
        if (entry.text->atEnd())
            dequeue();
        return part;
    }
    const QByteArray &head = entry.bytes;
    const int end = cutAfter(head, m_headPos, asText);
    const QByteArray part
        = m_headPos == 0 && end == head.size() ? head : head.mid(m_headPos, end - m_headPos);
    m_bytes -= part.size();
    m_headPos = end;
    if (m_headPos == head.size())
        dequeue();
    else
        releaseSent();
    return part;
}

void ZelOutbox::dequeue()
{
    m_frames.pop_front();
    m_headPos = 0;
    m_releasedPos = 0;
}

// Gives the pages of the oldest frame that have left back to the system while the rest is still
// on its way. Unmapping a job of many megabytes at once, when its last slice leaves, holds the
// event loop for milliseconds; a slice's worth at a time costs microseconds. Only a frame the
// outbox alone holds, in memory of its own, is touched: the pages given back read as zeros.
void ZelOutbox::releaseSent()
{
    if (!ZelPlatform::canReleasePages())
        return;
    const QByteArray &head = m_frames.front().bytes;
    if (head.size() < ReleaseFromBytes || !head.isDetached() || head.capacity() < head.size())
        return;
    static const quintptr page = quintptr(ZelPlatform::pageSize());
    const quintptr data = quintptr(head.constData());
    // Whole pages only, from the first one that begins inside the bytes: the array's and the
    // allocator's headers lie before them.
    const quintptr from = (data + quintptr(m_releasedPos) + page - 1) & ~(page - 1);
    const quintptr to = (data + quintptr(m_headPos)) & ~(page - 1);
    if (to <= from)
        return;
    if (ZelPlatform::releasePages(reinterpret_cast<void *>(from), to - from))
        m_releasedPos = int(to - data);
}
