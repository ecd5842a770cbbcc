// SPDX-License-Identifier: LGPL-3.0-or-later
// Loads the plugin as a host does, builds a device object, registers it with a simulated cloud,
// opens the live channel, cuts one job on a simulated machine over loopback TCP, stops it and
// deletes everything. Exits 0 when the job went through; valgrind judges the memory.
#include <cloudsimulator.h>
#include <ZelDevice/corvocloud.h>
#include <machinesimulator.h>
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

// Returns the exit status along with printing the reason, so a check in main() can end the run in
// one statement.
int fail(const char *why)
{
    std::fprintf(stderr, "zel-jobcycle: %s\n", why);
    return 1;
}

} // namespace

// After the setup, control runs through signal handlers inside app.exec(): registration and the
// live channel lead to connectDevice(), the TCP link starts the job, the finished task calls
// stopTask(), and the work record request ends the loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_FILE));
    // instance() gives null when the plugin can't be loaded, and the cast gives null for null or
    // for another interface, so one check covers both.
    auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root)
        return fail("the plugin does not load");

    ZelSim::MachineSimulator machine;
    ZelSim::CloudSimulator service;
    if (!machine.listenTcp() || !service.start())
        return fail("the simulators do not listen");
    machine.setJobTiming(20, 5);
    auto *cloud = new CorvoCloud(service.restUrl(), service.wsUrl());
    auto *device = qobject_cast<ZelCommonInterface *>(root->initInstance());
    // The handlers below dereference these four records without another check, so a missing one
    // has to end the run here.
    if (!device || !device->property_ptr("TCP_PORT") || !device->property_ptr("TASK_COPIES")
        || !device->property_ptr("DEVICE_CLOUD") || !device->property_ptr("TASK_FILE_INFO"))
        return fail("initInstance gave no model device object");

    // Registered and live first, then the job, then its work record: every part takes part.
    bool registered = false, live = false, finished = false, recorded = false;
    // Registration and the live channel may come in either order. Each handler sets its own flag
    // first, so whichever comes second finds both set and connects.
    auto connectWhenReady = [&] {
        if (registered && live && !device->connectDevice())
            app.exit(1);
    };
    QObject::connect(device->property_ptr("DEVICE_CLOUD"), &ZelDeviceProperty::valueChanged, &app, [&] {
        const QJsonObject record = device->property_ptr("DEVICE_CLOUD")->value().toJsonObject();
        // The record can change again after it has its "id"; the flag keeps a later change from
        // connecting a second time.
        if (!registered && record.contains(QLatin1String("id"))) {
            registered = true;
            connectWhenReady();
        }
    });
    QObject::connect(&service, &ZelSim::CloudSimulator::requestReceived, &app,
                     [&](const ZelSim::CloudRequest &request) {
                         if (request.path.endsWith(QLatin1String("device_work_records"))) {
                             recorded = true;
                             app.quit();
                         }
                     });
    QObject::connect(device, &ZelDeviceInterface::message, &app,
                     [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                         // The texts are matched whole. If the library worded one differently, its
                         // step would not run and the timer would end the loop.
                         if (text == QLatin1String("WEB SOCKET CONNECTED.")) {
                             live = true;
                             connectWhenReady();
                         } else if (text == QLatin1String("TCP CONNECTED.")) {
                             device->property_ptr("TASK_COPIES")->setValue(1);
                             device->property_ptr("TASK_FILE_INFO")->setValue(QJsonObject{
                                     {QStringLiteral("heigth"), 400},
                                     {QStringLiteral("width"), 400},
                                     {QStringLiteral("path_length"), 1600}});
                             device->setPlt(QStringLiteral("IN;PU0,0;PD400,0;PD400,400;PU0,0;"));
                             device->startTask();
                         } else if (kind == ZelDeviceInterface::DevTasK && !finished) {
                             const QJsonObject task = device->property_ptr("TASK")->value().toJsonObject();
                             // Both values are needed: Percent 100 with Finished 0 keeps waiting
                             // for a later task message.
                             if (task.value(QLatin1String("Percent")).toInt() >= 100
                                 && task.value(QLatin1String("Finished")).toInt() >= 1) {
                                 // Set before stopTask(), so a task message sent from within that
                                 // call can't stop the task again.
                                 finished = true;
                                 device->stopTask();
                             }
                         }
                     });
    // The address and port are in place before the cloud calls, since those can lead to
    // connectDevice() through the handlers.
    device->setIPAddress(QStringLiteral("127.0.0.1"));
    device->property_ptr("TCP_PORT")->setValue(int(machine.tcpPort()));
    device->setCorvoCloud(cloud, QStringLiteral("A1B2C3D4"));
    device->connect_websocket();
    // Under valgrind everything runs some twenty times slower.
    QTimer::singleShot(240000, &app, &QCoreApplication::quit);
    // The timer's quit() also gives 0. A nonzero code therefore comes from a refused
    // connectDevice(), and the flags below tell a timeout from a complete run.
    const int exitCode = app.exec();

    // Deleted before the result is judged, so a failed run frees them too, and the device goes
    // while the cloud object it was given still exists.
    delete device;
    delete cloud;
    if (exitCode != 0)
        return fail("connectDevice refused");
    if (!registered || !live)
        return fail("the device object did not register or open its live channel");
    if (!finished || !recorded)
        return fail("the job did not finish with a work record");
    std::printf("zel-jobcycle: one job cut, %d frames reached the machine, %d cloud requests, "
                "%d live texts\n",
                int(machine.receivedFrames().size()), int(service.requests().size()),
                int(service.liveTexts().size()));
    return 0;
}
