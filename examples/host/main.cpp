// SPDX-License-Identifier: LGPL-3.0-or-later
// A complete small host: load the model plugin, connect over TCP, set the pen-up speed, cut
// a job and print its progress until the last copy is done.
//
//   zelhost HOST PORT FILE.plt COPIES
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile job(args.value(3));
    if (args.size() != 5 || !job.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: zelhost HOST PORT FILE.plt COPIES\n");
        return 2;
    }

    // The cast goes through the interface id, so a plugin of another kind gives null; the
    // loader's errorString() then says only "Unknown error", the metadata says what it is.
    QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_DIR "/Zel-KT9000View"));
    QObject *instance = loader.instance();
    auto *root = qobject_cast<ZelDeviceInterface *>(instance);
    if (!root) {
        const QJsonObject meta = loader.metaData();
        const QString why = instance
            ? QStringLiteral("%1 is a plugin of class %2 (%3), not a device plugin (%4)")
                  .arg(loader.fileName(), meta.value("className").toString(),
                       meta.value("IID").toString(), QLatin1String(ZelDeviceInterface_iid))
            : loader.errorString();
        std::fprintf(stderr, "zelhost: %s\n", qPrintable(why));
        return 1;
    }
    std::unique_ptr<ZelDeviceInterface> device(root->initInstance()); // the host owns it
    device->property_ptr("TCP_PORT")->setValue(args[2].toInt());
    device->setIPAddress(args[1]);
    device->setPlt(QString::fromUtf8(job.readAll()));
    device->property_ptr("TASK_COPIES")->setValue(args[4].toInt());

    QObject::connect(device.get(), &ZelDeviceInterface::message, [&](auto kind, QString text) {
        if (kind == ZelDeviceInterface::DevStatus) {
            std::printf("%s\n", qPrintable(text));
            if (text != QLatin1String("TCP CONNECTED."))
                return app.exit(1); // refused, dropped or silent: the job cannot finish
            ZelDeviceProperty *speed = device->property_ptr("PU_SPEED");
            speed->setValue(300);
            device->sendCMD(speed->set_cmd_bytes());
            std::printf("%s = 300\n", qPrintable(speed->label()));
            device->startTask(); // sends the copies, then the job text
        } else if (kind == ZelDeviceInterface::DevTasK) {
            const QJsonObject task = device->property_ptr("TASK")->value().toJsonObject();
            const int copies = task.value(QLatin1String("TaskCopies")).toInt();
            const int finished = task.value(QLatin1String("Finished")).toInt();
            std::printf("%3d %%  copies %d/%d\n", task.value(QLatin1String("Percent")).toInt(),
                        finished, copies);
            if (copies > 0 && finished >= copies) {
                device->stopTask(); // ends the job's bookkeeping (and reports it to a cloud)
                app.quit();
            }
        }
        std::fflush(stdout);
    });
    if (!device->connectDevice())
        return 1;
    return app.exec();
}
