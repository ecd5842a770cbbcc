// SPDX-License-Identifier: LGPL-3.0-or-later
// Start-up of the model: QPluginLoader::instance() of the model plugin plus initInstance(),
// against QPluginLoader::instance() of an empty plugin built and linked to the library the
// same way (so loading the library and Qt's own plugin machinery fall on both alike). A
// plugin loads once per process, so every sample is a fresh process of this program that
// times itself ("--load PATH [--init]") and prints nanoseconds; the two kinds alternate.
// The children run on whatever Qt platform the environment names (bench/run: offscreen).
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int ChildPatienceMs = 30000;

int loadOnce(const char *path, bool init)
{
    QElapsedTimer clock;
    clock.start();
    QPluginLoader loader(QString::fromLocal8Bit(path));
    QObject *root = loader.instance();
    std::unique_ptr<ZelDeviceInterface> device;
    if (root && init) {
        auto *plugin = qobject_cast<ZelDeviceInterface *>(root);
        device.reset(plugin ? plugin->initInstance() : nullptr);
        if (!device)
            return 1;
    }
    const qint64 elapsed = clock.nsecsElapsed();
    if (!root)
        return 1;
    std::printf("%lld\n", static_cast<long long>(elapsed));
    return 0;
}

// Nanoseconds one fresh process took, or -1.
qint64 childNs(const QString &plugin, bool init)
{
    QStringList arguments{QStringLiteral("--load"), plugin};
    if (init)
        arguments << QStringLiteral("--init");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(ChildPatienceMs) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 ns = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? ns : -1;
}

void BM_StartUp(benchmark::State &state)
{
    std::vector<qint64> model;
    std::vector<qint64> empty;
    for (auto _ : state) {
        const qint64 first = childNs(QStringLiteral(ZEL_PLUGIN_FILE), true);
        const qint64 second = childNs(QStringLiteral(ZEL_EMPTY_PLUGIN_FILE), false);
        if (first < 0 || second < 0) {
            state.SkipWithError("a plugin did not load in a child process");
            return;
        }
        model.push_back(first);
        empty.push_back(second);
    }
    state.counters["model_ns"] = ZelBench::median(model);
    state.counters["empty_ns"] = ZelBench::median(empty);
}

} // namespace

BENCHMARK(BM_StartUp)->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--load") == 0) {
        // A host of this plugin is a widgets application (its records build editor widgets),
        // so the child is one too: what QApplication sets up before any plugin loads, the
        // system locale and the executable's path among it, is not the plugin's start-up.
        QApplication app(argc, argv);
        return loadOnce(argv[2], argc >= 4 && std::strcmp(argv[3], "--init") == 0);
    }
    return ZelBench::run(argc, argv);
}
