// SPDX-License-Identifier: LGPL-3.0-or-later
// A careful small host: load the model plugin, connect over TCP, read the machine's identity,
// write the pen-up speed and have it verified, cut a job with its progress, and say what went
// wrong whenever something does. Exit code 0 only when every copy was cut.
//
//   zelhost HOST PORT FILE.plt COPIES
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPluginLoader>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile file(args.value(3));
    if (args.size() != 5 || !file.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "usage: zelhost HOST PORT FILE.plt COPIES\n"), 2;
    // The cast goes through the interface id, so a plugin of another kind gives null (the host
    // guide shows how its metadata then says what it is).
    QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_DIR "/Zel-KT9000View"));
    auto *root = qobject_cast<ZelDeviceInterface *>(loader.instance());
    if (!root)
        return std::fprintf(stderr, "zelhost: %s\n", qPrintable(loader.errorString())), 1;
    ZelDeviceInterface *device = root->initInstance(); // the host owns it: the app deletes it
    device->setParent(&app);
    ZelDeviceClient client(device);
    auto fail = [&](const QString &why) {
        std::fprintf(stderr, "zelhost: %s\n", qPrintable(why));
        app.exit(1);
    };
    // Refused, not found, timed out, silent, stalled, closed: one signal, one sentence.
    QObject::connect(&client, &ZelDeviceClient::errorOccurred, [&] { fail(client.errorString()); });
    QObject::connect(&client, &ZelDeviceClient::stateChanged, [&](ZelDeviceClient::State state) {
        if (state != ZelDeviceClient::ConnectedState)
            return;
        ZelReadReply *identity = client.read(QStringLiteral("DEVICE_INFO"));
        QObject::connect(identity, &ZelDeviceReply::finished, [&, identity] {
            identity->deleteLater();
            if (identity->error() != ZelDeviceReply::NoError)
                return fail(identity->errorString());
            std::printf("connected to %s\n", qPrintable(identity->value("DEVICE_ID").toString()));
            // Verified means the machine read back what was written; anything else fails.
            ZelWriteReply *write = client.write(QStringLiteral("PU_SPEED"), 300);
            QObject::connect(write, &ZelDeviceReply::finished, [&, write] {
                write->deleteLater();
                if (write->error() != ZelDeviceReply::NoError)
                    return fail(write->errorString());
                std::printf("%s = 300\n", qPrintable(device->property_ptr("PU_SPEED")->label()));
                ZelDeviceJob *job
                    = client.startJob(QString::fromUtf8(file.readAll()), args[4].toInt());
                QObject::connect(job, &ZelDeviceJob::progressChanged, [](int done, int n, int pc) {
                    std::printf("%3d %%  copies %d/%d\n", pc, done, n);
                    std::fflush(stdout);
                });
                QObject::connect(job, &ZelDeviceJob::finished, [&, job] {
                    job->state() == ZelDeviceJob::FinishedState ? app.quit()
                                                                : fail(job->failureString());
                });
            });
        });
    });
    client.connectToTcp(args[1], quint16(args[2].toUInt()));
    return app.exec();
}
