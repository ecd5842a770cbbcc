// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QDeadlineTimer>

// Tells a machine that has stopped taking bytes from one that is merely slow: the link is
// stalled when bytes wait to leave and none has been taken for longer than the limit.
// It runs on every frame sent and every batch of bytes taken, so it reads the monotonic clock
// (cheap, and deaf to the wall clock being set) rather than the local date and time.
class ZelSendWatch
{
public:
    // Before a frame is queued, with what was waiting then. A wait starts when nothing was;
    // a frame queued behind waiting bytes proves nothing about the machine.
    void queuing(qint64 waiting)
    {
        if (waiting == 0)
            m_sinceMs = nowMs();
    }
    // The transport took bytes.
    void progressed() { m_sinceMs = nowMs(); }
    bool stalled(qint64 waiting, qint64 limitSecs) const
    {
        return waiting > 0 && m_sinceMs != Never && (nowMs() - m_sinceMs) / 1000 > limitSecs;
    }
    // Test hook: moves the start of the current wait the given seconds into the past.
    void age(int seconds)
    {
        if (m_sinceMs != Never)
            m_sinceMs -= qint64(seconds) * 1000;
    }

private:
    static constexpr qint64 Never = -1;
    static qint64 nowMs() { return QDeadlineTimer::current().deadline(); }

    qint64 m_sinceMs = Never;
};
