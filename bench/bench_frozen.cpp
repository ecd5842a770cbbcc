// SPDX-License-Identifier: LGPL-3.0-or-later
// No frozen window: while jobs go to one device over TCP and, separately, over a
// pseudo-terminal on the USB path, a 1 ms timer records how late the host's event loop turns.
// The longest turn while 64 MiB jobs (the job limit) are sent is judged against the longest
// while 64 KiB jobs are sent, each side over the same busy time: after each 64 MiB job, 64 KiB
// jobs follow one another until the loop has been busy with them as long (not counting its
// sleep between events). A long job catches whatever holds the host's thread now and then
// (the scheduler, another program, a virtual machine's host) as often as the same busy time
// on small jobs does, so only a turn that grows with the job tells the two sides apart.
// A second device, linked to a fake machine that answers its read every millisecond, keeps its
// reply latency (every answer written from the moment a 64 MiB job is started) against its
// latency while nothing is sent, a fifth of a second before each of them.
#include "benchsupport.h"
#include "fakemachines.h"
#include "loopbacksink.h"
#include "replyprobe.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int LargeJobBytes = 64 * 1024 * 1024;
constexpr int SmallJobBytes = 64 * 1024;
// Each run sends this many 64 MiB jobs, each followed by 64 KiB jobs for as long a busy time.
constexpr int LargeJobs = 5;
constexpr int IdleWindowMs = 1000;
constexpr int TransferTimeoutMs = 60000;
// A large TCP job leaves in some 60 ms once framed: reads every millisecond over five jobs
// give its p99 some 300 answers per run to stand on, where every 10 ms it would be the
// slowest one.
constexpr int NeighbourPeriodMs = 1;

// The longest lateness of a 1 ms timer while it runs: how long the loop was kept from turning
// by work. A loop that sleeps in its wait for events is not held by anything: a tick that
// comes late because the system woke the thread late (a virtual machine takes up to a
// millisecond for that) counts only from the moment the loop woke. The call that starts a job
// counts as a turn of its own.
class LoopLatenessMeter : public QObject
{
public:
    LoopLatenessMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - std::max(m_last + 1000000, m_busySince));
            m_last = now;
            ++m_ticks;
        });
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] {
                    m_waiting = m_tick.isActive();
                    m_waitFrom = m_clock.nsecsElapsed();
                });
        QCoreApplication::instance()->installEventFilter(this);
    }
    void start()
    {
        m_longest = 0;
        m_ticks = 0;
        m_clock.start();
        m_last = 0;
        m_busySince = 0;
        m_sleptNs = 0;
        m_waiting = false;
        m_tick.start();
    }
    // Runs the call as a turn of its own.
    template<typename Call> void turn(Call call)
    {
        const qint64 from = m_clock.nsecsElapsed();
        call();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - from);
    }
    // Stops after one tick at least; the longest lateness, and how long the loop was busy
    // meanwhile (not asleep): the time in which something could hold it.
    qint64 stop(qint64 *busyNs)
    {
        while (m_ticks == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_tick.stop();
        *busyNs = m_clock.nsecsElapsed() - m_sleptNs;
        return m_longest;
    }

protected:
    // The first event after the loop was ready to wait: if the wait took longer than a look at
    // what is ready does, the loop slept and is busy only from now on.
    bool eventFilter(QObject *, QEvent *) override
    {
        if (m_waiting) {
            m_waiting = false;
            const qint64 now = m_clock.nsecsElapsed();
            if (now - m_waitFrom > SleptNs) {
                m_busySince = now;
                m_sleptNs += now - m_waitFrom;
            }
        }
        return false;
    }

private:
    static constexpr qint64 SleptNs = 50000;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_busySince = 0;
    qint64 m_waitFrom = 0;
    qint64 m_sleptNs = 0;
    bool m_waiting = false;
    int m_ticks = 0;
};

struct Stage
{
    LoopbackSink *sink = nullptr;
    FakeMachines *machine = nullptr;
    ZelCommonInterface *sender = nullptr;
    ZelCommonInterface *neighbour = nullptr;
    ReplyProbe *probe = nullptr;
    QString largeJob;
    QString smallJob;
    QString error;
};

bool linkOverPty(ZelCommonInterface *device, LoopbackSink *sink)
{
    const QString path = sink->openPty();
    ZelDeviceProperty *status = device->property_ptr("STATUS");
    if (path.isEmpty() || !status)
        return false;
    device->setUSBPath(path);
    if (!device->connectDevice())
        return false;
    const bool up = ZelBench::waitUntil(
        [status] {
            return ZelDeviceInterface::toStatus(status->value()) == ZelDeviceInterface::Working;
        },
        10000);
    device->heartbeat_switch(false);
    return up;
}

Stage makeStage(bool usb)
{
    Stage s;
    s.sink = new LoopbackSink();
    s.machine = new FakeMachines(1, NeighbourPeriodMs);
    s.sender = ZelBench::newModelDevice();
    s.neighbour = ZelBench::newModelDevice();
    s.probe = new ReplyProbe(NeighbourPeriodMs);
    ZelBench::atExit([s] {
        delete s.probe;
        delete s.neighbour;
        delete s.sender;
        delete s.machine;
        delete s.sink;
    });
    if (!s.sink->isListening() || !s.machine->isListening() || !s.sender || !s.neighbour) {
        s.error = QStringLiteral("no sink, no fake machine or no model device");
        return s;
    }
    const bool linked
        = usb ? linkOverPty(s.sender, s.sink) : ZelBench::connectOverTcp(s.sender, s.sink->port());
    if (!linked || !ZelBench::connectOverTcp(s.neighbour, s.machine->port(0))
        || !s.probe->attach(s.neighbour)) {
        s.error = QStringLiteral("a device did not link");
        return s;
    }
    if (!s.sender->property_ptr("TASK_COPIES") || !s.sender->property_ptr("TASK_PLT")) {
        s.error = QStringLiteral("no TASK_COPIES or TASK_PLT record");
        return s;
    }
    s.largeJob = ZelBench::pltJob(LargeJobBytes);
    s.smallJob = ZelBench::pltJob(SmallJobBytes);
    s.probe->start(0);
    return s;
}

// The bytes a job of this text puts on the wire: its copies frame and its job frame.
qint64 jobBytes(ZelCommonInterface *device, const QString &job)
{
    device->setPlt(job);
    return device->property_ptr("TASK_COPIES")->set_cmd_bytes().size()
        + device->property_ptr("TASK_PLT")->set_cmd_bytes().size();
}

void BM_FrozenWindow(benchmark::State &state)
{
    static Stage stages[2] = {makeStage(false), makeStage(true)};
    const Stage &s = stages[state.range(0)];
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    const qint64 largeBytes = jobBytes(s.sender, s.largeJob);
    const qint64 smallBytes = jobBytes(s.sender, s.smallJob);
    // One job ahead proves the whole job arrives and pages in the send path.
    s.sender->setPlt(s.largeJob);
    s.sender->startTask();
    if (!s.sink->serveUntil(s.sink->received() + largeBytes, TransferTimeoutMs)) {
        state.SkipWithError("the job did not arrive");
        return;
    }
    LoopLatenessMeter meter;
    // One job, start to last byte: its longest turn goes into longest, the loop's busy time
    // into exposure. False when it did not arrive.
    const auto send = [&](bool large, qint64 &longest, qint64 &exposure) {
        s.sender->setPlt(large ? s.largeJob : s.smallJob);
        const qint64 total = s.sink->received() + (large ? largeBytes : smallBytes);
        meter.start();
        meter.turn([&s] { s.sender->startTask(); });
        const bool arrived = s.sink->serveUntil(total, TransferTimeoutMs);
        qint64 busy = 0;
        longest = std::max(longest, meter.stop(&busy));
        exposure += busy;
        return arrived;
    };
    qint64 longestLarge = 0;
    qint64 longestSmall = 0;
    qint64 exposureLarge = 0;
    qint64 exposureSmall = 0;
    qint64 smallJobs = 0;
    std::vector<ReplyProbe::Sample> idle;
    std::vector<ReplyProbe::Sample> busy;
    for (auto _ : state) {
        for (int job = 0; job < LargeJobs; ++job) {
            // The neighbour's idle share comes between the jobs, so a slow phase of the
            // machine falls on both of its figures.
            s.probe->clear();
            ZelBench::runEventLoop(IdleWindowMs / LargeJobs);
            idle.insert(idle.end(), s.probe->samples().begin(), s.probe->samples().end());
            s.probe->clear();
            const quint32 started = FakeMachines::replyStampNow();
            if (!send(true, longestLarge, exposureLarge)) {
                state.SkipWithError("a 64 MiB job did not arrive");
                return;
            }
            for (const ReplyProbe::Sample &sample : s.probe->samples()) {
                if (qint32(sample.writtenAt - started) >= 0)
                    busy.push_back(sample);
            }
            while (exposureSmall < exposureLarge) {
                ++smallJobs;
                if (!send(false, longestSmall, exposureSmall)) {
                    state.SkipWithError("a 64 KiB job did not arrive");
                    return;
                }
            }
        }
    }
    // The worst turn of each side in this run; bench/run takes the median over runs.
    state.counters["longest_turn_large_ns"] = double(longestLarge);
    state.counters["longest_turn_small_ns"] = double(longestSmall);
    state.counters["large_jobs_busy_ns"] = double(exposureLarge);
    state.counters["small_jobs_busy_ns"] = double(exposureSmall);
    state.counters["small_jobs"] = double(smallJobs);
    state.counters["busy_p99_ns"] = latencyQuantile(busy, 0.99);
    state.counters["idle_p99_ns"] = latencyQuantile(idle, 0.99);
    state.counters["busy_samples"] = double(busy.size());
}

} // namespace

BENCHMARK(BM_FrozenWindow)
    ->ArgName("usb")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
