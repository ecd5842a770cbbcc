// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <zelcommoninterface.h>
#include <zeldeviceproperty.h>

#include <QtCore/QString>

#include <functional>

namespace ZelBench {

// A new device object of the model, made by the plugin root as a host gets it; null when the
// plugin does not load. The caller deletes it.
ZelCommonInterface *newModelDevice();

// A PLT job of exactly the given number of bytes (ASCII), pen moves as a design program
// writes them.
QString pltJob(int bytes);

// Runs the event loop until the predicate holds or the time-out passes; true if it holds.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs);

// Connects the device over TCP to 127.0.0.1:port through connectDevice() and waits for
// "STATUS" Working. The heartbeat is switched off, so only the benchmark's frames travel.
bool connectOverTcp(ZelCommonInterface *device, quint16 port);

// Runs at the end of the program, while the application object still exists.
void atExit(std::function<void()> cleanup);

// The main function of every benchmark program: the Qt application, then Google Benchmark.
int run(int argc, char **argv);

} // namespace ZelBench
