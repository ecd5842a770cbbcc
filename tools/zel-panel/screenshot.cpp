// SPDX-License-Identifier: LGPL-3.0-or-later
#include "screenshot.h"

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

constexpr int TimeoutMs = 30000;

int taskPercent(ZelDeviceInterface *device)
{
    const ZelDeviceProperty *task = device->property_ptr("TASK");
    return task ? task->value().toJsonObject().value(QLatin1String("Percent")).toInt() : 0;
}

} // namespace

int takeScreenshot(PanelWindow &window, ZelDeviceInterface *device, ScreenshotMoment moment,
                   const QString &file)
{
    QString failure;
    QEventLoop loop;
    const auto failWith = [&](const QString &reason) {
        failure = reason;
        loop.quit();
    };
    QTimer::singleShot(TimeoutMs, &loop, [&] {
        failWith(QCoreApplication::translate("main", "the panel did not get there in time"));
    });
    if (moment != ScreenshotMoment::Now) {
        QObject::connect(&window, &PanelWindow::readFinished, &loop, [&](bool answered) {
            if (!answered)
                failWith(QCoreApplication::translate("main", "the machine did not answer"));
            else if (moment == ScreenshotMoment::Read)
                loop.quit();
        });
        QObject::connect(device, &ZelDeviceInterface::message, &loop,
                         [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &message) {
                             if (kind == ZelDeviceInterface::DevStatus && !window.isLinked())
                                 failWith(message);
                             else if (kind == ZelDeviceInterface::DevTasK
                                      && moment == ScreenshotMoment::Cutting
                                      && taskPercent(device) > 0)
                                 loop.quit();
                         });
        loop.exec();
    }
    // Let the layouts settle (nested layouts take several passes).
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    if (failure.isEmpty() && !window.grab().save(file, "PNG"))
        failure = QCoreApplication::translate("main", "cannot write the screenshot %1").arg(file);
    if (failure.isEmpty())
        return 0;
    std::fprintf(stderr, "zel-panel: %s\n", qPrintable(failure));
    return 1;
}
