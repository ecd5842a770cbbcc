// SPDX-License-Identifier: LGPL-3.0-or-later
// zelctl: a command-line host for the Zel-KT9000View cutter. It loads the device plugin with
// QPluginLoader and drives it through the device interface only, as any host does.
#include "commandline.h"
#include "commands.h"
#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "framerecorder.h"
#include "interruptwatcher.h"
#include "pluginlog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QScopedPointer>
#include <QtGui/QGuiApplication>

#include <algorithm>

namespace {

int runCommand(const Options &options, InterruptWatcher *interrupt)
{
    if (options.command == QLatin1String("demo")) {
        const int result = Commands::demo(options, interrupt);
        return result == ExitCode::Interrupted ? interrupt->exitCode() : result;
    }
    if (options.command == QLatin1String("convert"))
        return Commands::convert(options);
    if (options.command == QLatin1String("preview") && options.tcp.isEmpty()
        && options.usb.isEmpty())
        return Commands::preview(nullptr, options);

    QString recordError;
    if (!options.record.isEmpty() && !FrameRecorder::canWrite(options.record, &recordError))
        return Commands::fail(options, ExitCode::Refused, recordError);
    DeviceSession session(options, interrupt);
    QString error;
    const int loaded = session.loadPlugin(&error);
    if (loaded != ExitCode::Ok)
        return Commands::fail(options, loaded, error);
    const int result = Commands::run(session, options, interrupt);
    // A signal asks for 128 + its number, the shell's convention.
    return result == ExitCode::Interrupted ? interrupt->exitCode() : result;
}

} // namespace

int main(int argc, char **argv)
{
    // preview paints text, which takes a QGuiApplication; it never opens a window.
    const bool paints = std::any_of(argv + 1, argv + argc,
                                    [](const char *a) { return qstrcmp(a, "preview") == 0; });
    if (paints && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QScopedPointer<QCoreApplication> app(paints ? new QGuiApplication(argc, argv)
                                                      : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("zelctl"));
    InterruptWatcher interrupt;

    const QString defaultPlugin
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                          + QStringLiteral(ZEL_PLUGIN_RELATIVE_PATH));
    const CommandLine::Result parsed
        = CommandLine::parse(QCoreApplication::arguments(), defaultPlugin);
    if (parsed.outcome == CommandLine::ShowText) {
        Console::out(parsed.text.trimmed());
        return ExitCode::Ok;
    }
    if (parsed.outcome == CommandLine::Error) {
        Console::err(parsed.text);
        return ExitCode::Usage;
    }
    Console::setQuiet(parsed.options.quiet);
    PluginLog::install(parsed.options.trace);
    const int result = runCommand(parsed.options, &interrupt);
    // The device object is gone by now: what it said on its way out is written too.
    Console::writeHeldWarnings();
    return result;
}
