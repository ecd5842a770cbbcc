// SPDX-License-Identifier: LGPL-3.0-or-later
#include "screenshot.h"

#include "interruptwatcher.h"
#include "panelwindow.h"

#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>

#include <cstdio>

namespace {

// Waits in a local event loop until the panel reaches the wanted moment, then lets the layouts
// settle and saves the window as a PNG. Timeout, interrupt, refusal and lost link all go through
// one failure text that ends the wait; while it stays empty the run counts as good. After a
// failure, a job of the window's own is stopped before the reason goes to stderr and the exit code
// is returned.
constexpr int TimeoutMs = 30000;
constexpr int StopTimeoutMs = 5000;

int taskPercent(ZelDeviceInterface *device)
{
    // A missing TASK property or a missing Percent reads as 0, which the caller takes as no
    // progress yet.
    const ZelDeviceProperty *task = device->property_ptr("TASK");
    return task ? task->value().toJsonObject().value(QLatin1String("Percent")).toInt() : 0;
}

} // namespace

int takeScreenshot(PanelWindow &window, ZelDeviceInterface *device, ScreenshotMoment moment,
                   const QString &file, InterruptWatcher &interrupt)
{
    QString failure;
    QEventLoop loop;
    const auto failWith = [&](const QString &reason) {
        failure = reason;
        loop.quit();
    };
    // This and the interrupt handler stay connected after the wait, so they can still set a
    // failure while a job is being stopped or the layouts settle.
    QTimer::singleShot(TimeoutMs, &loop, [&] {
        failWith(QCoreApplication::translate("main", "the panel did not get there in time"));
    });
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &loop, [&] {
        failWith(QCoreApplication::translate("main", "stopped by %1").arg(interrupt.signalName()));
    });
    if (moment != ScreenshotMoment::Now) {
        QObject::connect(&window, &PanelWindow::readFinished, &loop, [&](bool answered) {
            if (!answered)
                failWith(QCoreApplication::translate("main", "the machine did not answer"));
            else if (moment == ScreenshotMoment::Read)
                loop.quit();
        });
        QObject::connect(&window, &PanelWindow::jobRefused, &loop, failWith);
        // Progress counts only for a job this window started; a status text is a failure only once
        // the link is gone.
        QObject::connect(device, &ZelDeviceInterface::message, &loop,
                         [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &message) {
                             if (kind == ZelDeviceInterface::DevStatus && !window.isLinked())
                                 failWith(message);
                             else if (kind == ZelDeviceInterface::DevTasK
                                      && moment == ScreenshotMoment::Cutting
                                      && window.hasOwnJob() && taskPercent(device) > 0)
                                 loop.quit();
                         });
        loop.exec();
    }
    // A job this panel started is not left cutting when the panel gives up on it.
    if (!failure.isEmpty() && window.hasOwnJob()) {
        QEventLoop stopping;
        QObject::connect(&window, &PanelWindow::jobEnded, &stopping, &QEventLoop::quit);
        QTimer::singleShot(StopTimeoutMs, &stopping, &QEventLoop::quit);
        window.stopOwnJob();
        // If jobEnded came inside stopOwnJob(), its quit would be lost before exec(), and without
        // this test the wait would last the full StopTimeoutMs.
        if (window.hasOwnJob())
            stopping.exec();
    }
    // Let the layouts settle (nested layouts take several passes).
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    if (failure.isEmpty() && !window.grab().save(file, "PNG"))
        failure = QCoreApplication::translate("main", "cannot write the screenshot %1").arg(file);
    if (failure.isEmpty())
        return 0;
    std::fprintf(stderr, "zel-panel: %s\n", qPrintable(failure));
    return interrupt.isInterrupted() ? interrupt.exitCode() : 1;
}
