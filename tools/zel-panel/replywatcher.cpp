// SPDX-License-Identifier: LGPL-3.0-or-later
#include "replywatcher.h"

#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

namespace {

// Timeouts are only checked on a tick, so a 750 ms silence is noticed up to about one interval
// late.
constexpr int PollMs = 50;

} // namespace

ReplyWatcher::ReplyWatcher(ZelDeviceInterface *device, QObject *parent)
    : QObject(parent), m_device(device)
{
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &ReplyWatcher::poll);
}

void ReplyWatcher::start(const QDateTime &sentAt)
{
    m_sentAt = sentAt;
    // The stamp already present is the baseline, so earlier traffic does not count as an answer.
    m_seen = lastArrival();
    m_answered = false;
    m_poll.start();
}

void ReplyWatcher::cancel()
{
    m_poll.stop();
}

QDateTime ReplyWatcher::lastArrival() const
{
    const ZelDeviceProperty *last = m_device->property_ptr("LAST_TIME");
    // Without the record every look gives the same null time, so the wait ends as unanswered.
    return last ? last->value().toDateTime() : QDateTime();
}

void ReplyWatcher::poll()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last = lastArrival();
    if (last != m_seen) {
        m_seen = last;
        m_answered = true;
        m_quietSince = now;
        emit arrived();
        return;
    }
    // Silence counts from the poll that saw the last new stamp, not from the stamp itself.
    if (m_answered && m_quietSince.msecsTo(now) >= QuietMs) {
        // Stopping before the signal lets a directly connected slot call start() for the next
        // batch without that wait being stopped here.
        m_poll.stop();
        emit finished(true);
    } else if (!m_answered && m_sentAt.msecsTo(now) >= NoAnswerMs) {
        m_poll.stop();
        emit finished(false);
    }
}
