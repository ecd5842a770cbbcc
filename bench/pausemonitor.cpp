// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pausemonitor.h"

#include "fakemachines.h"

#include <time.h>

namespace {
// A thread naps over and over and records a pause when a nap overruns; outsidePauses() then drops
// the samples that overlap one. Pauses and samples use the same stamps, so they compare directly,
// and m_lock guards the list between the two threads.
constexpr quint32 NapNs = 200000;
constexpr quint32 PauseNs = 1000000;
} // namespace

PauseMonitor::PauseMonitor() : m_thread([this] { watch(); })
{ }

PauseMonitor::~PauseMonitor()
{
    m_stopping.store(true);
    m_thread.join();
}

void PauseMonitor::watch()
{
    const timespec nap{0, long(NapNs)};
    while (!m_stopping.load()) {
        const quint32 before = FakeMachines::replyStampNow();
        ::nanosleep(&nap, nullptr);
        const quint32 after = FakeMachines::replyStampNow();
        // The limit is 1.2 ms: a nap of 1.5 ms is recorded as a pause from 0.2 ms after its start
        // until its end.
        if (after - before > NapNs + PauseNs) {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_pauses.push_back({before + NapNs, after});
        }
    }
}

std::vector<ReplyProbe::Sample>
PauseMonitor::outsidePauses(const std::vector<ReplyProbe::Sample> &samples) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    std::vector<ReplyProbe::Sample> kept;
    for (const ReplyProbe::Sample &sample : samples) {
        if (!spansPause(sample))
            kept.push_back(sample);
    }
    return kept;
}

// Called with the lock held.
bool PauseMonitor::spansPause(const ReplyProbe::Sample &sample) const
{
    const quint32 start = sample.writtenAt;
    // Two spans overlap when neither ends before the other starts; touching ends count as overlap.
    const quint32 end = start + quint32(sample.latencyNs);
    for (const Pause &pause : m_pauses) {
        // Stamps wrap every 4 s; every difference here is far shorter.
        if (qint32(pause.to - start) >= 0 && qint32(end - pause.from) >= 0)
            return true;
    }
    return false;
}
