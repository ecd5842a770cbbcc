// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPluginLoader>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace ZelFuzz {

enum class Application { Core, Widgets };

// The application object, made once per fuzzing process (a widget one for targets that
// build editors, on the offscreen platform). Qt's messages are dropped, and the device
// object's debug lines are not even formatted: they would only slow the run.
inline void setUpEnvironment(int *argc, char ***argv, Application kind = Application::Core)
{
    if (kind == Application::Widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(*argc, *argv);
    } else {
        static QCoreApplication app(*argc, *argv);
    }
    QLoggingCategory::setFilterRules(QStringLiteral("zel.*.debug=false"));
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
