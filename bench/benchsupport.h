// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

namespace ZelBench {

// A new device object of the model, made by the plugin root as a host gets it; null when the
// plugin does not load. The caller deletes it.
ZelCommonInterface *newModelDevice();

// A PLT job of exactly the given number of bytes (ASCII), pen moves as a design program
// writes them.
QString pltJob(int bytes);

// The middle value (the upper one of an even count); the values must not be empty.
double median(std::vector<qint64> values);

// Runs the event loop until the predicate holds or the time-out passes; true if it holds.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs);
// Runs the event loop for the given time.
void runEventLoop(int ms);

// Connects the device over TCP to 127.0.0.1:port through connectDevice() and waits for
// "STATUS" Working. The heartbeat is switched off, so only the benchmark's frames travel.
bool connectOverTcp(ZelCommonInterface *device, quint16 port);
// The same with the heartbeat running every second, as a host leaves a linked cutter.
bool connectWithHeartbeat(ZelCommonInterface *device, quint16 port);

// Times a figure and its baseline in alternation within one benchmark, so a slow phase of a
// shared machine falls on both alike. Each benchmark iteration runs both once, in turns which
// goes first; the counters measuredName and baselineName carry their mean times in
// nanoseconds, divided by perCall.
template<typename Measured, typename Baseline>
void runPaired(benchmark::State &state, const char *measuredName, Measured measured,
               const char *baselineName, Baseline baseline, double perCall = 1)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration measuredTime {};
    Clock::duration baselineTime {};
    qint64 rounds = 0;
    for (auto _ : state) {
        const bool measuredFirst = rounds % 2 == 0;
        const auto start = Clock::now();
        if (measuredFirst)
            measured();
        else
            baseline();
        const auto middle = Clock::now();
        if (measuredFirst)
            baseline();
        else
            measured();
        const auto end = Clock::now();
        measuredTime += measuredFirst ? middle - start : end - middle;
        baselineTime += measuredFirst ? end - middle : middle - start;
        ++rounds;
    }
    const auto nanoseconds = [rounds, perCall](Clock::duration time) {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count())
                / double(rounds) / perCall;
    };
    if (rounds > 0) {
        state.counters[measuredName] = nanoseconds(measuredTime);
        state.counters[baselineName] = nanoseconds(baselineTime);
    }
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKiB(const char *field);
// Sets the process's resident high-water mark (VmHWM) to its current resident size, so VmHWM
// read later minus VmRSS read now is the peak added meanwhile; false when the kernel refuses.
bool resetPeak();

// Runs at the end of the program, while the application object still exists.
void atExit(std::function<void()> cleanup);

// The main function of every benchmark program: the Qt application, then Google Benchmark.
int run(int argc, char **argv);

} // namespace ZelBench
