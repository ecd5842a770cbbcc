// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pluginlog.h"

#include "console.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

namespace PluginLog {

namespace {

// Sends Qt's log messages to the console. install sets this flag before it installs the handler,
// which reads it for every message.
bool traced = false;

void toConsole(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Without tracing only warnings are held; critical messages still go out at once.
    if (type == QtWarningMsg && !traced)
        Console::holdWarning(QString::fromLatin1(context.category), text);
    else
        Console::err(text);
}

} // namespace

void install(bool trace)
{
    traced = trace;
    if (!trace)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(toConsole);
}

} // namespace PluginLog
