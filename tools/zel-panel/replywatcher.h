// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QTimer>

class ZelDeviceInterface;

// Follows the answers to a batch of requests. Decoded replies do not notify, but every
// arrival stamps the device object's "LAST_TIME"; the machine answers in order, so the batch
// counts as answered once arrivals have stopped for a moment. Arrivals cannot be told apart,
// so a machine that takes longer than QuietMs to answer can end the wait early.
class ReplyWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int QuietMs = 750;
    static constexpr int NoAnswerMs = 5000;

    explicit ReplyWatcher(ZelDeviceInterface *device, QObject *parent = nullptr);

    // Starts waiting for the answers to requests sent at sentAt.
    void start(const QDateTime &sentAt = QDateTime::currentDateTime());
    void cancel();
    bool isWaiting() const { return m_poll.isActive(); }

signals:
    // Bytes came in since the last look: decoded values may have changed.
    void arrived();
    // answered is false when nothing came within NoAnswerMs of sending.
    void finished(bool answered);

private:
    QDateTime lastArrival() const;
    void poll();

    ZelDeviceInterface *m_device;
    QTimer m_poll;
    QDateTime m_sentAt;
    QDateTime m_seen;
    QDateTime m_quietSince;
    bool m_answered = false;
};
