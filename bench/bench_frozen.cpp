// SPDX-License-Identifier: LGPL-3.0-or-later
// No frozen window: while a 32 MiB job goes to one device over TCP and, separately, over a
// pseudo-terminal on the USB path, a 1 ms timer records how late the host's event loop turns,
// against the time of framing that job alone (the part that must run at once); and a second
// device, linked to a fake machine that answers its read every millisecond, keeps its reply
// latency once the framing is over, against its latency while nothing is sent.
#include "benchsupport.h"
#include "fakemachines.h"
#include "loopbacksink.h"
#include "pausemonitor.h"
#include "replyprobe.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int JobBytes = 32 * 1024 * 1024;
constexpr int JobsPerRound = 10;
constexpr int IdleWindowMs = 1000;
constexpr int TransferTimeoutMs = 60000;
// A TCP job leaves in some 30 ms once framed: reads every millisecond over ten jobs give its
// p99 some 300 answers per run to stand on, where every 10 ms it would be the slowest one.
constexpr int NeighbourPeriodMs = 1;

// The longest lateness of a 1 ms timer while it runs: how long the loop was kept from turning.
class LoopLatenessMeter : public QObject
{
public:
    LoopLatenessMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - 1000000);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_tick.start();
    }
    qint64 stop()
    {
        m_tick.stop();
        return m_longest;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct Stage
{
    LoopbackSink *sink = nullptr;
    FakeMachines *machine = nullptr;
    ZelCommonInterface *sender = nullptr;
    ZelCommonInterface *neighbour = nullptr;
    ReplyProbe *probe = nullptr;
    qint64 jobBytes = 0;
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
    s.sender->setPlt(ZelBench::pltJob(JobBytes));
    const ZelDeviceProperty *copies = s.sender->property_ptr("TASK_COPIES");
    const ZelDeviceProperty *job = s.sender->property_ptr("TASK_PLT");
    if (!copies || !job) {
        s.error = QStringLiteral("no TASK_COPIES or TASK_PLT record");
        return s;
    }
    s.jobBytes = copies->set_cmd_bytes().size() + job->set_cmd_bytes().size();
    s.probe->start(0);
    return s;
}

qint64 framingNs(ZelCommonInterface *device)
{
    ZelDeviceProperty *job = device->property_ptr("TASK_PLT");
    const auto start = std::chrono::steady_clock::now();
    const QByteArray frame = job->set_cmd_bytes();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(frame.constData());
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

void BM_FrozenWindow(benchmark::State &state)
{
    static Stage stages[2] = {makeStage(false), makeStage(true)};
    const Stage &s = stages[state.range(0)];
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    // One job ahead proves the whole job arrives and pages in the send path.
    s.sender->startTask();
    if (!s.sink->serveUntil(s.sink->received() + s.jobBytes, TransferTimeoutMs)) {
        state.SkipWithError("the job did not arrive");
        return;
    }
    const PauseMonitor monitor;
    LoopLatenessMeter meter;
    std::vector<qint64> longestGaps;
    std::vector<qint64> framing;
    std::vector<ReplyProbe::Sample> idle;
    std::vector<ReplyProbe::Sample> busy;
    for (auto _ : state) {
        s.probe->clear();
        ZelBench::runEventLoop(IdleWindowMs);
        idle.insert(idle.end(), s.probe->samples().begin(), s.probe->samples().end());
        for (int job = 0; job < JobsPerRound; ++job) {
            s.probe->clear();
            const qint64 total = s.sink->received() + s.jobBytes;
            meter.start();
            s.sender->startTask();
            const quint32 framed = FakeMachines::replyStampNow();
            const bool arrived = s.sink->serveUntil(total, TransferTimeoutMs);
            longestGaps.push_back(meter.stop());
            if (!arrived) {
                state.SkipWithError("a job did not arrive");
                return;
            }
            // Answers the machine wrote once the framing was over.
            for (const ReplyProbe::Sample &sample : s.probe->samples()) {
                if (qint32(sample.writtenAt - framed) >= 0)
                    busy.push_back(sample);
            }
            framing.push_back(framingNs(s.sender));
        }
    }
    // Both are a job's own figure, the median over the jobs: a pause of the whole machine
    // during one job would otherwise stand for all of them.
    state.counters["longest_gap_ns"] = ZelBench::median(longestGaps);
    state.counters["worst_gap_ns"]
        = double(*std::max_element(longestGaps.begin(), longestGaps.end()));
    state.counters["framing_ns"] = ZelBench::median(framing);
    // Answers held by a pause of the whole machine say nothing of the host.
    busy = monitor.outsidePauses(busy);
    idle = monitor.outsidePauses(idle);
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
