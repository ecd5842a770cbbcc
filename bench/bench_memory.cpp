// SPDX-License-Identifier: LGPL-3.0-or-later
// The memory a 32 MiB job adds, from setPlt until its last byte has left for a loopback sink,
// against the job's own size. The host's text exists before the job starts and is not counted.
#include "benchsupport.h"
#include "frame_p.h"
#include "loopbacksink.h"

#include <benchmark/benchmark.h>

// How memory is measured: the process's resident set. Writing "5" to /proc/self/clear_refs
// sets the kernel's high-water mark (VmHWM) to the current resident size; the kernel raises the
// mark before any page leaves the process, so afterwards VmHWM minus the size at the reset is
// the peak the job added, short-lived buffers included, whatever allocated them (QByteArray
// and QString use malloc, not operator new). Resident pages are the memory the job really
// takes: Qt's text codecs reserve three bytes per character and use one, which a count of
// allocated bytes would charge as used.
namespace {

constexpr int JobBytes = 32 * 1024 * 1024;
constexpr int TransferTimeoutMs = 30000;

// One job on a fresh device connected to the sink: the peak resident memory it added, in
// bytes, or -1 when the job did not reach the sink.
qint64 jobPeak(LoopbackSink *sink, const QString &text)
{
    QScopedPointer<ZelCommonInterface> device(ZelBench::newModelDevice());
    if (!device || !ZelBench::connectOverTcp(device.data(), sink->port()))
        return -1;
    ZelDeviceProperty *copies = device->property_ptr("TASK_COPIES");
    if (!copies || !device->property_ptr("TASK_PLT"))
        return -1;
    const qint64 total = sink->received() + copies->set_cmd_bytes().size()
            + ZelFrameWriter::frameLength(qstrlen("PLT;") + JobBytes);

    if (!ZelBench::resetPeak())
        return -1;
    const qint64 base = ZelBench::statusKiB("VmRSS:");
    device->setPlt(text);
    device->startTask();
    const bool arrived = sink->serveUntil(total, TransferTimeoutMs);
    const qint64 peak = ZelBench::statusKiB("VmHWM:");
    return arrived && base >= 0 && peak >= 0 ? (peak - base) * 1024 : -1;
}

void BM_JobPeakMemory(benchmark::State &state)
{
    static LoopbackSink *sink = [] {
        auto *made = new LoopbackSink();
        ZelBench::atExit([made] { delete made; });
        return made;
    }();
    static const QString text = ZelBench::pltJob(JobBytes);
    // The first job also pages in the code of the send path; it is not counted.
    static const bool warm = sink->isListening() && jobPeak(sink, text) >= 0;
    if (!warm) {
        state.SkipWithError("the job did not reach the sink");
        return;
    }
    qint64 added = 0;
    for (auto _ : state) {
        added = jobPeak(sink, text);
        if (added < 0) {
            state.SkipWithError("the job did not reach the sink");
            return;
        }
    }
    state.counters["peak_added_bytes"] = double(added);
    state.counters["job_bytes"] = double(JobBytes);
}

} // namespace

BENCHMARK(BM_JobPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
