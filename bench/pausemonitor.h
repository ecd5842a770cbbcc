// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "replyprobe.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Tells pauses of the machine itself from the host's own delays: a thread of its own that
// does nothing but sleep 200 us at a time notes every wake-up that came more than a
// millisecond late. The host's code never runs on it, so a pause it sees is one in which the
// machine (a virtual machine's host, most often) ran nobody.
class PauseMonitor
{
public:
    PauseMonitor();
    ~PauseMonitor();
    Q_DISABLE_COPY(PauseMonitor)

    // The answers whose way, from the machine's write to the record, spans no pause.
    std::vector<ReplyProbe::Sample>
    outsidePauses(const std::vector<ReplyProbe::Sample> &samples) const;

private:
    struct Pause
    {
        quint32 from; // FakeMachines::replyStampNow() units
        quint32 to;
    };
    void watch();
    bool spansPause(const ReplyProbe::Sample &sample) const;

    mutable std::mutex m_lock;
    std::vector<Pause> m_pauses;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
