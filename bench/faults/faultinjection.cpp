// SPDX-License-Identifier: LGPL-3.0-or-later
// Faults for bench/check-faults to inject into an unchanged build of the benchmarks: loaded
// with LD_PRELOAD into a benchmark program only, it takes the place of members of the device
// object (the library and its callers reach them through the symbol table) and runs the
// library's own after its fault.
//   ZEL_BENCH_FAULT=stall     every ~287 ms, one decode_buffer() call first spins 20 ms on the CPU
//   ZEL_BENCH_FAULT=cost      every slot_device_timer() tick first spins 2 ms: a cost per device
//   ZEL_BENCH_FAULT=jobstall  startTask() first spins 20 ms per 64 MiB of the job's text, as a
//                             job framed whole in one turn would: a turn that grows with the job
// Anything else injects nothing.
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

using Clock = std::chrono::steady_clock;
using Member = void (*)(ZelCommonInterface *);

bool injects(const char *fault)
{
    const char *chosen = std::getenv("ZEL_BENCH_FAULT");
    return chosen && std::strcmp(chosen, fault) == 0;
}

// Busy on the CPU, as a slow computation is; sleeping would leave the CPU to the others.
void spin(std::chrono::microseconds length)
{
    const auto until = Clock::now() + length;
    volatile unsigned sink = 0;
    while (Clock::now() < until)
        sink = sink + 1;
}

Member library(const char *symbol)
{
    return reinterpret_cast<Member>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace

void ZelCommonInterface::decode_buffer()
{
    static const Member real = library("_ZN18ZelCommonInterface13decode_bufferEv");
    static const bool stalls = injects("stall");
    static Clock::time_point next = Clock::now();
    if (stalls && Clock::now() >= next) {
        spin(std::chrono::milliseconds(20));
        next = Clock::now() + std::chrono::milliseconds(287);
    }
    real(this);
}

void ZelCommonInterface::slot_device_timer()
{
    static const Member real = library("_ZN18ZelCommonInterface17slot_device_timerEv");
    static const bool costs = injects("cost");
    if (costs)
        spin(std::chrono::milliseconds(2));
    real(this);
}

void ZelCommonInterface::startTask()
{
    static const Member real = library("_ZN18ZelCommonInterface9startTaskEv");
    static const bool stalls = injects("jobstall");
    if (stalls) {
        const ZelDeviceProperty *job = property_ptr("TASK_PPLT");
        if (!job)
            job = property_ptr("TASK_PLT");
        const qint64 characters = job ? job->value().toString().size() : 0;
        spin(std::chrono::microseconds(characters * 20000 / (qint64(64) << 20)));
    }
    real(this);
}
