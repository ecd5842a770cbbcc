// SPDX-License-Identifier: LGPL-3.0-or-later
// Many cutters in one host: N device objects, each linked over loopback TCP to a fake machine
// of its own that answers heartbeats and reads. Per device: the heap it adds (N = 64 against
// N = 1); the p99 reply latency of all answers while every machine answers a read each 10 ms,
// and the host thread's CPU time per minute of an idle link, both against a bare Qt host
// doing the same traffic over plain sockets.
#include "barehost.h"
#include "benchsupport.h"
#include "fakemachines.h"
#include "replyprobe.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <memory>
#include <vector>

namespace {

// Three seconds give a fleet of 64 some 19 000 answers a run, and every one counts.
constexpr int LatencyWindowMs = 3000;
constexpr int IdleWindowMs = 3000;
constexpr int FleetSize = 64;

using Devices = std::vector<std::unique_ptr<ZelCommonInterface>>;

// Bytes the heap holds in use, mapped chunks included, over all arenas.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every device of the fleet made and linked; false when one of them fails.
bool linkFleet(Devices &devices, const FakeMachines &machines, int count)
{
    for (int i = 0; i < count; ++i) {
        devices.emplace_back(ZelBench::newModelDevice());
        if (!devices.back()
            || !ZelBench::connectWithHeartbeat(devices.back().get(), machines.port(i)))
            return false;
    }
    return true;
}

// What is paid once per process (the plugin, its translator, the first socket) is paid here,
// before anything is counted per device.
bool warmUp()
{
    static const bool done = [] {
        FakeMachines machine(1);
        Devices devices;
        const bool linked = machine.isListening() && linkFleet(devices, machine, 1);
        devices.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return linked;
    }();
    return done;
}

void BM_FleetMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    FakeMachines machines(count);
    if (!warmUp() || !machines.isListening()) {
        state.SkipWithError("no fake machines or no model device");
        return;
    }
    double perDevice = 0;
    for (auto _ : state) {
        Devices devices;
        const qint64 before = heapInUse();
        if (!linkFleet(devices, machines, count)) {
            state.SkipWithError("a device did not link");
            return;
        }
        // A heartbeat answer has been through each device.
        ZelBench::runEventLoop(1500);
        perDevice = double(heapInUse() - before) / count;
        devices.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bytes_per_device"] = perDevice;
}

// N machines and N device objects linked to them, for as long as a benchmark runs.
struct Fleet
{
    explicit Fleet(int count)
        : machines(count)
        , linked(warmUp() && machines.isListening() && linkFleet(devices, machines, count))
    { }
    FakeMachines machines;
    Devices devices;
    bool linked;
};

void BM_FleetLatency(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fleet fleet(count);
    if (!fleet.linked) {
        state.SkipWithError("the fleet did not link");
        return;
    }
    std::vector<std::unique_ptr<ReplyProbe>> probes;
    for (int i = 0; i < count; ++i) {
        probes.emplace_back(new ReplyProbe);
        if (!probes.back()->attach(fleet.devices[size_t(i)].get())) {
            state.SkipWithError("no socket or no FEED_SPEED to probe");
            return;
        }
        // Spread over the period, as independent machines are.
        probes.back()->start(i * probes.back()->readPeriodMs() / count);
    }
    ZelBench::runEventLoop(200);
    std::vector<ReplyProbe::Sample> samples;
    for (auto _ : state) {
        for (auto &probe : probes)
            probe->clear();
        ZelBench::runEventLoop(LatencyWindowMs);
        for (auto &probe : probes)
            samples.insert(samples.end(), probe->samples().begin(), probe->samples().end());
    }
    state.counters["latency_p99_ns"] = latencyQuantile(samples, 0.99);
    state.counters["samples"] = double(samples.size());
}

// The read frame of "FEED_SPEED" as the model writes it, for the bare host to send.
QByteArray modelReadFrame()
{
    static const QByteArray frame = [] {
        const std::unique_ptr<ZelCommonInterface> device(ZelBench::newModelDevice());
        const ZelDeviceProperty *record = device ? device->property_ptr("FEED_SPEED") : nullptr;
        return record ? record->get_cmd_bytes() : QByteArray();
    }();
    return frame;
}

// N bare hosts linked to N machines, for as long as a benchmark runs.
struct BareFleet
{
    explicit BareFleet(int count) : machines(count)
    {
        linked = machines.isListening() && !modelReadFrame().isEmpty();
        for (int i = 0; linked && i < count; ++i) {
            hosts.emplace_back(new BareHost(modelReadFrame()));
            linked = hosts.back()->link(machines.port(i));
        }
    }
    FakeMachines machines;
    std::vector<std::unique_ptr<BareHost>> hosts;
    bool linked = false;
};

void BM_BareFleetLatency(benchmark::State &state)
{
    const int count = int(state.range(0));
    BareFleet fleet(count);
    if (!fleet.linked) {
        state.SkipWithError("the bare fleet did not link");
        return;
    }
    for (int i = 0; i < count; ++i)
        fleet.hosts[size_t(i)]->startReads(i * 10 / count);
    ZelBench::runEventLoop(200);
    std::vector<ReplyProbe::Sample> samples;
    for (auto _ : state) {
        for (auto &host : fleet.hosts)
            host->clear();
        ZelBench::runEventLoop(LatencyWindowMs);
        for (auto &host : fleet.hosts)
            samples.insert(samples.end(), host->samples().begin(), host->samples().end());
    }
    state.counters["latency_p99_ns"] = latencyQuantile(samples, 0.99);
    state.counters["samples"] = double(samples.size());
}

// The host thread's CPU time per device and minute over the window.
template<typename Linked>
double idleCpuPerDeviceMinute(benchmark::State &state, const Linked &, int count)
{
    ZelBench::runEventLoop(1000);
    double perDeviceMinute = 0;
    for (auto _ : state) {
        const qint64 start = threadCpuNs();
        ZelBench::runEventLoop(IdleWindowMs);
        const double used = double(threadCpuNs() - start);
        perDeviceMinute = used / count * (60000.0 / IdleWindowMs);
    }
    return perDeviceMinute;
}

void BM_FleetIdleCpu(benchmark::State &state)
{
    const int count = int(state.range(0));
    const Fleet fleet(count);
    if (!fleet.linked) {
        state.SkipWithError("the fleet did not link");
        return;
    }
    state.counters["cpu_ns_per_device_minute"] = idleCpuPerDeviceMinute(state, fleet, count);
}

void BM_BareFleetIdleCpu(benchmark::State &state)
{
    const int count = int(state.range(0));
    const BareFleet fleet(count);
    if (!fleet.linked) {
        state.SkipWithError("the bare fleet did not link");
        return;
    }
    state.counters["cpu_ns_per_device_minute"] = idleCpuPerDeviceMinute(state, fleet, count);
}

} // namespace

BENCHMARK(BM_FleetMemory)
    ->Arg(1)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FleetLatency)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareFleetLatency)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FleetIdleCpu)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareFleetIdleCpu)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
