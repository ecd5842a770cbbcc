// SPDX-License-Identifier: LGPL-3.0-or-later
#include "deviceplugin.h"
#include "interruptwatcher.h"
#include "panelwindow.h"
#include "screenshot.h"
#include "toolcommandline.h"

#include <pltfile.h>

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QScopedPointer>
#include <QtCore/QTranslator>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>

namespace {

// A screenshot, the help and the version need no display.
bool needsNoDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // Comparing 12 characters matches both "--screenshot FILE" and "--screenshot=FILE".
        if (std::strncmp(argument, "--screenshot", 12) == 0 || std::strcmp(argument, "--help") == 0
            || std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "-?") == 0
            || std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)
            return true;
    }
    return false;
}

// QGuiApplication takes "-plugin NAME" / "--plugin NAME" for itself (a generic plugin to
// load), so the device plugin's option is taken out of the arguments before it sees them.
QString takePluginArgument(int &argc, char **argv)
{
    // Given more than once, the option's last value wins; the earlier ones are removed from argv
    // as well.
    QString path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // An option at the very end has no value to take, so it is kept like any other argument.
        if ((std::strcmp(argument, "--plugin") == 0 || std::strcmp(argument, "-plugin") == 0)
            && i + 1 < argc) {
            // Stepping i over the value drops both the option and its value from the kept
            // arguments.
            path = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(argument, "--plugin=", 9) == 0) {
            path = QString::fromLocal8Bit(argument + 9);
        } else {
            // The array is packed in place. kept is never ahead of i, so no argument is
            // overwritten before it is looked at. With "zel-panel --plugin a.so --connect host",
            // argc goes from 5 to 3 and the last two move to places 1 and 2.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // argv must end with a null pointer at its new length too.
    argv[argc] = nullptr;
    return path;
}

void fail(const QString &text)
{
    std::fprintf(stderr, "zel-panel: %s\n", qPrintable(ToolCommandLine::sentence(text)));
}

} // namespace

int main(int argc, char **argv)
{
    // Without any display Qt would abort before the command line is read: read it offscreen,
    // so its errors and the missing display are reported like any other.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool noDisplay = !platformChosen && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform the user chose in the environment is left alone. The variable has to be set
    // before QApplication is constructed, which is when Qt picks its platform plugin.
    if (!platformChosen && (noDisplay || needsNoDisplay(argc, argv)))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // This shortens argc and argv themselves. QApplication keeps a reference to argc, so both must
    // stay valid as long as app lives.
    const QString pluginArgument = takePluginArgument(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zel-panel"));
    QApplication::setApplicationVersion(QStringLiteral(ZEL_VERSION));
    // The panel's own texts; the parameters' labels come with the plugin's translator.
    QTranslator translator;
    if (PanelWindow::loadTranslation(translator, QLocale::system(),
                                     QApplication::applicationDirPath()
                                         + QStringLiteral("/translations")))
        QApplication::installTranslator(&translator);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main",
                                    "Shows the parameters of a Zel cutter, reads and writes "
                                    "them, and cuts PLT files and SVG drawings."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // The usual forms of this option are already gone from the arguments. It is still declared for
    // the help text and for its default value, a path relative to the program's own folder.
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"),
        QCoreApplication::translate("main", "Load the device plugin from <path>."),
        QStringLiteral("path"),
        QDir(QApplication::applicationDirPath())
            .absoluteFilePath(QStringLiteral(ZEL_PLUGIN_RELATIVE_PATH)));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("main", "Render the window to the PNG <file> and exit."),
        QStringLiteral("file"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QCoreApplication::translate("main",
                                    "Connect to <address> (host[:port] or a device path) and "
                                    "read every parameter."),
        QStringLiteral("address"));
    const QCommandLineOption cutOption(
        QStringLiteral("cut"),
        QCoreApplication::translate("main",
                                    "Once connected and read, cut <file>: a PLT job or an SVG "
                                    "drawing."),
        QStringLiteral("file"));
    const QCommandLineOption copiesOption(
        QStringLiteral("copies"),
        QCoreApplication::translate("main", "Copies to cut, from 1 to 9999 (1 when not given)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption outsideOption(
        QStringLiteral("force"),
        QCoreApplication::translate("main",
                                    "With --cut: cut the job even where it leaves the "
                                    "machine's work area."));
    parser.addOption(pluginOption);
    parser.addOption(screenshotOption);
    parser.addOption(connectOption);
    parser.addOption(cutOption);
    parser.addOption(copiesOption);
    parser.addOption(outsideOption);
    const int ended = ToolCommandLine::parse(parser, helpOption, versionOption);
    // A negative result means that the program goes on; anything else is its exit code.
    if (ended >= 0)
        return ended;

    const QString address = parser.value(connectOption);
    const QString jobPath = parser.value(cutOption);
    if (!jobPath.isEmpty() && address.isEmpty()) {
        fail(QCoreApplication::translate("main", "--cut needs --connect"));
        return 2;
    }
    bool copiesOk = false;
    // toInt() clears copiesOk for text such as "3x", so a mistyped number is refused and not cut
    // short to 3.
    const int copies = parser.value(copiesOption).toInt(&copiesOk);
    if (!copiesOk || copies < 1 || copies > 9999) {
        fail(QCoreApplication::translate("main", "--copies takes a number from 1 to 9999"));
        return 2;
    }
    // A job that cannot be sent is refused before the window opens.
    if (!jobPath.isEmpty()) {
        // Only the error is used here; cutFile() reads the file again when the job is about to
        // start.
        const QString jobError = PltFile::read(jobPath).error;
        if (!jobError.isEmpty()) {
            fail(jobError);
            return 2;
        }
    }

    // Asked only after the options have been checked, so a mistake in them is reported first. A
    // screenshot is drawn offscreen and needs no display.
    if (noDisplay && !parser.isSet(screenshotOption)) {
        fail(QCoreApplication::translate(
            "main", "no display to show the window on: set DISPLAY, or use --screenshot"));
        return 1;
    }

    const QString pluginPath
        = pluginArgument.isEmpty() ? parser.value(pluginOption) : pluginArgument;
    // The order of these locals matters: they are destroyed in reverse, so the window goes before
    // the device it points to, and the device before the plugin it came from.
    DevicePlugin plugin;
    QString error;
    QScopedPointer<ZelDeviceInterface> device(plugin.createDevice(pluginPath, &error));
    if (!device) {
        fail(error);
        return 2;
    }

    InterruptWatcher interrupt;
    PanelWindow window(device.data());
    // As large as it likes, but no larger than the screen.
    window.resize(window.sizeHint().boundedTo(window.screen()->availableSize()));
    // cutFile() takes the number of copies from the job bar, so it must be there before a read can
    // lead to a cut.
    window.setCopies(copies);
    window.show();
    if (!address.isEmpty())
        window.connectAndRead(address);
    if (!jobPath.isEmpty()) {
        QObject::connect(&window, &PanelWindow::readFinished, &window, [&](bool answered) {
            if (answered)
                window.cutFile(jobPath, parser.isSet(outsideOption)
                                   ? PanelWindow::WorkAreaCheck::CutOutside
                                   : PanelWindow::WorkAreaCheck::Check);
        });
    }

    if (parser.isSet(screenshotOption)) {
        // The furthest step asked for decides. A job implies an address, so it has to be tested
        // first; with neither, the window is taken as it stands.
        const ScreenshotMoment moment = !jobPath.isEmpty() ? ScreenshotMoment::Cutting
            : !address.isEmpty()                           ? ScreenshotMoment::Read
                                                           : ScreenshotMoment::Now;
        return takeScreenshot(window, device.data(), moment, parser.value(screenshotOption),
                              interrupt);
    }
    // Closed from the terminal, the panel does not leave its job cutting.
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &window, [&] {
        // Without a job of its own the panel can leave at once. A job started elsewhere does not
        // count and keeps running.
        if (!window.hasOwnJob()) {
            QApplication::exit(interrupt.exitCode());
            return;
        }
        // Connected before the stop is asked for, so that an end reported during that call is not
        // missed. The event loop keeps running until the job object reports its end.
        QObject::connect(&window, &PanelWindow::jobEnded, &app,
                         [&] { QApplication::exit(interrupt.exitCode()); });
        window.stopOwnJob();
    });
    return app.exec();
}
