// SPDX-License-Identifier: LGPL-3.0-or-later
// The write frame of a large PLT job against the least any frame of it costs: the local 8-bit
// conversion of the text and one copy of the bytes into place.
#include "benchsupport.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int JobBytes = 32 * 1024 * 1024;

const QString &jobText()
{
    static const QString text = ZelBench::pltJob(JobBytes);
    return text;
}

ZelDeviceProperty *jobRecord()
{
    static ZelCommonInterface *device = [] {
        ZelCommonInterface *made = ZelBench::newModelDevice();
        if (made) {
            made->setPlt(jobText());
            ZelBench::atExit([made] { delete made; });
        }
        return made;
    }();
    return device ? device->property_ptr("TASK_PLT") : nullptr;
}

void BM_PltFrame(benchmark::State &state)
{
    ZelDeviceProperty *record = jobRecord();
    if (!record) {
        state.SkipWithError("no TASK_PLT record on the model device");
        return;
    }
    if (record->set_cmd_bytes().size() < JobBytes) {
        state.SkipWithError("the TASK_PLT frame does not carry the job");
        return;
    }
    const QString &text = jobText();
    ZelBench::runPaired(
            state, "frame_ns",
            [record] {
                const QByteArray frame = record->set_cmd_bytes();
                benchmark::DoNotOptimize(frame.constData());
            },
            "baseline_ns",
            [&text] {
                const QByteArray local = text.toLocal8Bit();
                const QByteArray copy(local.constData(), local.size());
                benchmark::DoNotOptimize(copy.constData());
            });
}

} // namespace

BENCHMARK(BM_PltFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
