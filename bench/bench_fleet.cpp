// SPDX-License-Identifier: LGPL-3.0-or-later
// Many cutters in one host: N device objects, each linked over loopback TCP to a fake machine
// of its own that answers heartbeats and reads. Per device: the heap it adds (N = 64 against
// N = 1); the p99 reply latency of all answers while every machine answers a read each 10 ms,
// and the host thread's CPU time per minute of an idle link, both against a bare Qt host
// doing the same traffic over plain sockets in the same run, the two taking turns.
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

// The fleet's probes and heartbeats on or off: the side not measured is silent.
void runFleet(Fleet &fleet, std::vector<std::unique_ptr<ReplyProbe>> &probes, bool on)
{
    for (size_t i = 0; i < fleet.devices.size(); ++i) {
        fleet.devices[i]->heartbeat_switch(on);
        if (i >= probes.size())
            continue;
        // Spread over the period, as independent machines are.
        if (on)
            probes[i]->start(int(i) * probes[i]->readPeriodMs() / int(probes.size()));
        else
            probes[i]->stop();
    }
}

// Our fleet and the bare one take turns within a run, window by window, so a slow phase of a
// shared machine falls on both alike; the side not measured sends nothing, and what it still
// had on the way is left to settle before the next window.
constexpr int PairedWindows = 2;
constexpr int SettleMs = 50;

template<typename Window> void takeTurns(benchmark::State &state, Window window)
{
    const bool oursFirst = state.iterations() % 2 == 0;
    for (int turn = 0; turn < 2 * PairedWindows; ++turn)
        window((turn % 2 == 0) == oursFirst);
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
    // Heartbeats (and reads, when asked) on or off, as the fleet's are.
    void run(bool on, bool reads)
    {
        for (size_t i = 0; i < hosts.size(); ++i)
            hosts[i]->run(on, reads, int(i) * 10 / int(hosts.size()));
    }
    FakeMachines machines;
    std::vector<std::unique_ptr<BareHost>> hosts;
    bool linked = false;
};

void BM_FleetLatency(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fleet fleet(count);
    BareFleet bare(count);
    if (!fleet.linked || !bare.linked) {
        state.SkipWithError("a fleet did not link");
        return;
    }
    std::vector<std::unique_ptr<ReplyProbe>> probes;
    for (int i = 0; i < count; ++i) {
        probes.emplace_back(new ReplyProbe);
        if (!probes.back()->attach(fleet.devices[size_t(i)].get())) {
            state.SkipWithError("no socket or no FEED_SPEED to probe");
            return;
        }
    }
    runFleet(fleet, probes, false);
    bare.run(false, false);
    ZelBench::runEventLoop(SettleMs);
    std::vector<ReplyProbe::Sample> ours;
    std::vector<ReplyProbe::Sample> theirs;
    for (auto _ : state) {
        takeTurns(state, [&](bool measuringOurs) {
            if (measuringOurs)
                runFleet(fleet, probes, true);
            else
                bare.run(true, true);
            // Reads of every device have started before the window.
            ZelBench::runEventLoop(20);
            for (auto &probe : probes)
                probe->clear();
            for (auto &host : bare.hosts)
                host->clear();
            ZelBench::runEventLoop(LatencyWindowMs / PairedWindows);
            if (measuringOurs) {
                for (auto &probe : probes)
                    ours.insert(ours.end(), probe->samples().begin(), probe->samples().end());
                runFleet(fleet, probes, false);
            } else {
                for (auto &host : bare.hosts)
                    theirs.insert(theirs.end(), host->samples().begin(), host->samples().end());
                bare.run(false, false);
            }
            ZelBench::runEventLoop(SettleMs);
        });
    }
    state.counters["latency_p99_ns"] = latencyQuantile(ours, 0.99);
    state.counters["bare_latency_p99_ns"] = latencyQuantile(theirs, 0.99);
    state.counters["samples"] = double(ours.size());
    state.counters["bare_samples"] = double(theirs.size());
}

// The host thread's CPU time per device and minute while only heartbeats travel. A window
// starts the side's heartbeats (a beat a second) and lasts IdleBeats periods and half a
// period, so each device answers IdleBeats heartbeats in it on either side. Our device objects
// are there while the bare host is measured: whatever they spend with their heartbeats off,
// measured in a window where both sides are silent, is taken off the bare host's figure and
// so counts as ours.
constexpr int IdleBeats = 2;
constexpr int IdleWindowMs = IdleBeats * 1000 + 500;

void BM_FleetIdleCpu(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fleet fleet(count);
    BareFleet bare(count);
    if (!fleet.linked || !bare.linked) {
        state.SkipWithError("a fleet did not link");
        return;
    }
    std::vector<std::unique_ptr<ReplyProbe>> noProbes;
    runFleet(fleet, noProbes, false);
    bare.run(false, false);
    ZelBench::runEventLoop(SettleMs);
    const auto cpuOfWindow = [] {
        const qint64 start = threadCpuNs();
        ZelBench::runEventLoop(IdleWindowMs);
        return threadCpuNs() - start;
    };
    qint64 oursNs = 0;
    qint64 theirsNs = 0;
    qint64 silentNs = 0;
    for (auto _ : state) {
        takeTurns(state, [&](bool measuringOurs) {
            if (measuringOurs)
                runFleet(fleet, noProbes, true);
            else
                bare.run(true, false);
            (measuringOurs ? oursNs : theirsNs) += cpuOfWindow();
            if (measuringOurs)
                runFleet(fleet, noProbes, false);
            else
                bare.run(false, false);
            ZelBench::runEventLoop(SettleMs);
        });
        silentNs += cpuOfWindow();
    }
    // Heartbeats answered per device, a minute's worth being 60.
    const double beats = double(IdleBeats) * PairedWindows;
    const auto perDeviceMinute = [&](qint64 ns) { return double(ns) / count / beats * 60; };
    state.counters["cpu_ns_per_device_minute"] = perDeviceMinute(oursNs);
    state.counters["bare_cpu_ns_per_device_minute"]
        = perDeviceMinute(theirsNs - PairedWindows * silentNs);
    state.counters["silent_cpu_ns_per_device_minute"] = perDeviceMinute(PairedWindows * silentNs);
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
BENCHMARK(BM_FleetIdleCpu)
    ->Arg(FleetSize)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
