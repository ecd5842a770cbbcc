// SPDX-License-Identifier: LGPL-3.0-or-later
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QPluginLoader>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ZelBench {

// Taking the vector by value lets nth_element reorder it without touching the caller's samples.
// Only the element at size / 2 is put in its sorted place: index 10 of 21 values, index 2 of 4.
double median(std::vector<qint64> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return double(values[values.size() / 2]);
}

namespace {

std::vector<std::function<void()>> &cleanups()
{
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

ZelCommonInterface *newModelDevice()
{
    // The loader is static, so later calls reuse the loaded plugin's root object and only
    // initInstance() runs again.
    static QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_FILE));
    auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root) {
        qWarning("ZelBench::newModelDevice: %s", qPrintable(loader.errorString()));
        return nullptr;
    }
    return qobject_cast<ZelCommonInterface *>(root->initInstance());
}

QString pltJob(int bytes)
{
    QString text;
    // The last move starts below the target size and adds at most 28 characters
    // ("PU39999,29999;PD40249,30124;"), so 32 spare ones avoid a reallocation.
    text.reserve(bytes + 32);
    text += QLatin1String("IN;PA;SP1;");
    for (int i = 0; text.size() < bytes; ++i) {
        const int x = (i * 37) % 40000;
        const int y = (i * 91) % 30000;
        text += QLatin1String("PU") + QString::number(x) + QLatin1Char(',') + QString::number(y)
                + QLatin1String(";PD") + QString::number(x + 250) + QLatin1Char(',')
                + QString::number(y + 125) + QLatin1Char(';');
    }
    // Cutting to the exact size may split the last command; squeeze() then gives back the spare
    // capacity.
    text.truncate(bytes);
    text.squeeze();
    return text;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    // The timer only wakes the loop so the predicate and the deadline are checked.
    QTimer wake;
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a time-out of 0.
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

bool linkOverTcp(ZelCommonInterface *device, quint16 port, bool heartbeat)
{
    ZelDeviceProperty *tcpPort = device->property_ptr("TCP_PORT");
    ZelDeviceProperty *status = device->property_ptr("STATUS");
    ZelDeviceProperty *period = device->property_ptr("HEARTBEAT");
    if (!tcpPort || !status || !period)
        return false;
    tcpPort->setValue(int(port));
    period->setValue(1u);
    device->setIPAddress(QStringLiteral("127.0.0.1"));
    if (!device->connectDevice())
        return false;
    // Working is reached through events handled inside waitUntil, so the device needs this
    // thread's event loop to run here.
    const bool up = waitUntil(
            [status] {
                return ZelDeviceInterface::toStatus(status->value()) == ZelDeviceInterface::Working;
            },
            10000);
    // This comes after the wait, so the heartbeat setting is left alone while the link comes up;
    // it also runs when the wait timed out.
    if (!heartbeat)
        device->heartbeat_switch(false);
    return up;
}

} // namespace

bool connectOverTcp(ZelCommonInterface *device, quint16 port)
{
    return linkOverTcp(device, port, false);
}

bool connectWithHeartbeat(ZelCommonInterface *device, quint16 port)
{
    return linkOverTcp(device, port, true);
}

void atExit(std::function<void()> cleanup)
{
    cleanups().push_back(std::move(cleanup));
}

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is reported as an error
    // before a benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleanups run in reverse order of registration, so an object goes before those registered
    // earlier, and while app is still alive.
    for (auto it = cleanups().rbegin(); it != cleanups().rend(); ++it)
        (*it)();
    cleanups().clear();
    return 0;
}

qint64 statusKiB(const char *field)
{
    char text[4096];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // One byte is kept free for the terminator that strstr needs.
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *line = std::strstr(text, field);
    // strtoll skips the blanks after the field name and stops at the unit: "VmRSS:   5124 kB"
    // gives 5124.
    return line ? std::strtoll(line + std::strlen(field), nullptr, 10) : -1;
}

bool resetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

} // namespace ZelBench
