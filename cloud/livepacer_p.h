// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>

// Paces the runtime messages sent in answer to the service's texts: a short burst leaves at
// once, then at most one per interval. Texts that come faster are answered together by one
// message as soon as the next may leave, so the service still gets the latest state.
class ZelLivePacer : public QObject
{
public:
    static constexpr int Burst = 10;
    static constexpr int IntervalMs = 200;

    ZelLivePacer(std::function<void()> answer, QObject *parent)
        : QObject(parent), m_answer(std::move(answer))
    {
        m_clock.start();
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, [this] {
            refill();
            m_credit = qMax(0, m_credit - 1);
            m_answer();
        });
    }

    // A new text arrived and wants an answer.
    void request()
    {
        // An answer already waits; it will carry the state as it is when it leaves.
        if (m_wait.isActive())
            return;
        refill();
        if (m_credit > 0) {
            --m_credit;
            m_answer();
            return;
        }
        m_wait.start(int(qMax<qint64>(0, IntervalMs - (m_clock.elapsed() - m_refilledAt))));
    }

private:
    void refill()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 earned = (now - m_refilledAt) / IntervalMs;
        m_credit = int(qMin<qint64>(Burst, m_credit + earned));
        m_refilledAt = m_credit == Burst ? now : m_refilledAt + earned * IntervalMs;
    }

    std::function<void()> m_answer;
    QElapsedTimer m_clock;
    QTimer m_wait;
    int m_credit = Burst;
    qint64 m_refilledAt = 0;
};
