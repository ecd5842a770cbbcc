// SPDX-License-Identifier: LGPL-3.0-or-later
#include "outbox_p.h"

#include "pagerelease_p.h"

namespace {

// Below this a frame's memory is given back in one go when it has left, at no cost worth
// spreading.
constexpr int ReleaseFromBytes = 1024 * 1024;

} // namespace

// Gives the pages of the oldest frame that have left back to the system while the rest is still
// on its way. Unmapping a job of many megabytes at once, when its last slice leaves, holds the
// event loop for milliseconds; a slice's worth at a time costs microseconds. Only a frame the
// outbox alone holds, in memory of its own, is touched: the pages given back read as zeros.
void ZelOutbox::releaseSent()
{
    if (!ZelPlatform::canReleasePages())
        return;
    const QByteArray &head = m_frames.head();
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
