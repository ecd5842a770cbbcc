// SPDX-License-Identifier: LGPL-3.0-or-later
// Faults for bench/check-faults to inject into an unchanged build of the benchmarks: loaded
// with LD_PRELOAD into a benchmark program only, it takes the place of two members of the
// device object (the library calls both through its symbol table) and runs the library's
// own after its fault.
//   ZEL_BENCH_FAULT=stall  every ~287 ms, one decode_buffer() call first spins 20 ms on the CPU
//   ZEL_BENCH_FAULT=cost   every slot_device_timer() tick first spins 2 ms: a cost per device
// Anything else injects nothing.
#include <ZelDevice/zelcommoninterface.h>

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
