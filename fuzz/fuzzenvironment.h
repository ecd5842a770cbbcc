// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPluginLoader>

#include <cstdio>
#include <cstdlib>

namespace ZelFuzz {

// The application object and the plugin's root object, made once per fuzzing process.
// Qt's messages are dropped: the device object's debug lines would only slow the run.
inline void setUpEnvironment(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// A new device object of the model, as a host gets it from initInstance().
inline ZelCommonInterface *newModelDevice()
{
    static QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_FILE));
    static ZelDeviceInterface *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root) {
        std::fprintf(stderr, "cannot load %s\n", ZEL_PLUGIN_FILE);
        std::abort();
    }
    return qobject_cast<ZelCommonInterface *>(root->initInstance());
}

// A fault the harness found: print it and stop, so libFuzzer keeps the input.
inline void report(const QString &fault)
{
    if (fault.isEmpty())
        return;
    std::fprintf(stderr, "fault: %s\n", qPrintable(fault));
    std::abort();
}

} // namespace ZelFuzz
