// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QDateTime>

// Tells a machine that has stopped taking bytes from one that is merely slow: the link is
// stalled when bytes wait to leave and none has been taken for longer than the limit.
class ZelSendWatch
{
public:
    // Before a frame is queued, with what was waiting then. A wait starts when nothing was;
    // a frame queued behind waiting bytes proves nothing about the machine.
    void queuing(qint64 waiting)
    {
        if (waiting == 0)
            m_since = QDateTime::currentDateTime();
    }
    // The transport took bytes.
    void progressed() { m_since = QDateTime::currentDateTime(); }
    bool stalled(qint64 waiting, qint64 limitSecs) const
    {
        return waiting > 0 && m_since.isValid()
            && m_since.secsTo(QDateTime::currentDateTime()) > limitSecs;
    }
    // Test hook: moves the start of the current wait the given seconds into the past.
    void age(int seconds) { m_since = m_since.addSecs(-seconds); }

private:
    QDateTime m_since;
};
