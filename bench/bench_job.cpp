// SPDX-License-Identifier: LGPL-3.0-or-later
// A large job must leave as fast as the link takes it: startTask of a 32 MiB PLT job until
// its last byte has reached a loopback sink, against a plain QTcpSocket writing the same frames
// to the same sink, timed in alternation; and against the time the job takes on a 100 Mbit/s
// link, the host's share of the transfer.
#include "benchsupport.h"
#include "loopbacksink.h"

#include <QtNetwork/QTcpSocket>

#include <benchmark/benchmark.h>

namespace {

constexpr int JobBytes = 32 * 1024 * 1024;
constexpr int TransferTimeoutMs = 30000;

struct Link
{
    LoopbackSink *sink = nullptr;
    ZelCommonInterface *device = nullptr;
    QTcpSocket *raw = nullptr;
    QByteArray copiesFrame;
    QByteArray jobFrame;
    QString error;
};

const Link &link()
{
    static Link made = [] {
        Link l;
        l.sink = new LoopbackSink();
        l.device = ZelBench::newModelDevice();
        l.raw = new QTcpSocket();
        ZelBench::atExit([l] {
            delete l.raw;
            delete l.device;
            delete l.sink;
        });
        if (!l.sink->isListening() || !l.device) {
            l.error = QStringLiteral("no sink or no model device");
            return l;
        }
        if (!ZelBench::connectOverTcp(l.device, l.sink->port())) {
            l.error = QStringLiteral("the device did not connect over TCP");
            return l;
        }
        l.raw->connectToHost(QStringLiteral("127.0.0.1"), l.sink->port());
        if (!l.raw->waitForConnected(10000)) {
            l.error = QStringLiteral("the raw socket did not connect");
            return l;
        }
        l.device->setPlt(ZelBench::pltJob(JobBytes));
        ZelDeviceProperty *copies = l.device->property_ptr("TASK_COPIES");
        ZelDeviceProperty *job = l.device->property_ptr("TASK_PLT");
        if (!copies || !job) {
            l.error = QStringLiteral("no TASK_COPIES or TASK_PLT record");
            return l;
        }
        l.copiesFrame = copies->set_cmd_bytes();
        l.jobFrame = job->set_cmd_bytes();
        if (l.jobFrame.size() < JobBytes)
            l.error = QStringLiteral("the TASK_PLT frame does not carry the job");
        return l;
    }();
    return made;
}

qint64 jobBytes(const Link &l)
{
    return l.copiesFrame.size() + l.jobFrame.size();
}

void BM_JobToSink(benchmark::State &state)
{
    const Link &l = link();
    if (!l.error.isEmpty()) {
        state.SkipWithError(qPrintable(l.error));
        return;
    }
    // One job ahead of the timing proves the whole job arrives.
    l.device->startTask();
    if (!l.sink->serveUntil(l.sink->received() + jobBytes(l), TransferTimeoutMs)) {
        state.SkipWithError("the job did not reach the sink");
        return;
    }
    bool arrived = true;
    ZelBench::runPaired(
            state, "job_ns",
            [&] {
                const qint64 total = l.sink->received() + jobBytes(l);
                l.device->startTask();
                arrived = l.sink->serveUntil(total, TransferTimeoutMs) && arrived;
            },
            "raw_ns",
            [&] {
                const qint64 total = l.sink->received() + jobBytes(l);
                l.raw->write(l.copiesFrame);
                l.raw->write(l.jobFrame);
                arrived = l.sink->serveUntil(total, TransferTimeoutMs) && arrived;
            });
    if (!arrived)
        state.SkipWithError("a job did not reach the sink");
    // The same bytes on the machine's own 100 Mbit/s link.
    state.counters["wire_ns"] = double(jobBytes(l)) * 8 / 100e6 * 1e9;
}

} // namespace

BENCHMARK(BM_JobToSink)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
