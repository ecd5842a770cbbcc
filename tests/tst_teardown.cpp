// SPDX-License-Identifier: LGPL-3.0-or-later
// Device objects deleted while things are still under way: mid-job on either transport,
// inside the registration's retry wait, with the live channel open, and with machine and
// cloud replies still on their way. Whatever arrives afterwards must not reach the deleted
// object (the sanitizer build turns any such use into a failure).
#include "linkfixture.h"
#include "testhooks_p.h"
#include "testsupport.h"

#include <cloudsimulator.h>
#include <ZelDevice/corvocloud.h>
#include <machinesimulator.h>

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

class tst_Teardown : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deletedMidJob_data();
    void deletedMidJob();
    void deletedDuringRegistrationRetry();
    void deletedWithLiveChannelOpen();
    void deletedWithCloudRepliesQueued();
    void deletedWithMachineRepliesQueued();
};

namespace {

ZelDeviceInterface::ZelDeviceStatus status(ZelDeviceInterface *device)
{
    ZelDeviceProperty *record = device->property_ptr("STATUS");
    return record ? ZelDeviceInterface::toStatus(record->value()) : ZelDeviceInterface::DisConnected;
}

// The cloud client's finished replies, counted on its network manager.
int watchReplies(CorvoCloud &cloud, int *finished)
{
    auto *network = cloud.findChild<QNetworkAccessManager *>();
    if (!network)
        return -1;
    QObject::connect(network, &QNetworkAccessManager::finished, &cloud,
                     [finished](QNetworkReply *) { ++*finished; });
    return 0;
}

} // namespace

void tst_Teardown::initTestCase()
{
    QVERIFY(ZelTest::pluginRoot());
}

void tst_Teardown::deletedMidJob_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("tcp") << false;
    QTest::newRow("usb") << true;
}

void tst_Teardown::deletedMidJob()
{
    QFETCH(bool, usb);
    ZelSim::MachineSimulator machine;
    machine.setJobTiming(5, 1000); // reports keep coming long after the device is gone
    QPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    if (usb) {
        const QString path = machine.openPty();
        QVERIFY(!path.isEmpty());
        device->setUSBPath(path);
    } else {
        QVERIFY(machine.listenTcp());
        device->setIPAddress(QStringLiteral("127.0.0.1"));
        device->property_ptr("TCP_PORT")->setValue(int(machine.tcpPort()));
    }
    int reports = 0;
    connect(device, &ZelDeviceInterface::message, this,
            [&reports](ZelDeviceInterface::ZelDeviceMessage kind, const QString &) {
                if (kind == ZelDeviceInterface::DevTasK)
                    ++reports;
            });
    QVERIFY(device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(device), ZelDeviceInterface::Working, 10000);
    device->setPlt(QStringLiteral("IN;PU0,0;PD1000,0;PD1000,1000;PU0,0;"));
    device->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(reports >= 2, 10000);

    delete device.data();
    QVERIFY(device.isNull());
    // Whatever the transports had queued is delivered now, to nobody.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!usb)
        QTRY_COMPARE_WITH_TIMEOUT(machine.linkCount(), 0, 10000);
}

// The lookup gets no HTTP answer, so the device object waits and asks again; it is deleted
// right after the failed lookup was handled, while it waits. A second device object, left
// alone, shows when the retry would have gone out.
void tst_Teardown::deletedDuringRegistrationRetry()
{
    ZelSim::CloudSimulator service;
    QVERIFY(service.start());
    service.setLookupMode(ZelSim::CloudSimulator::LookupMode::Silent);
    CorvoCloud cloud(service.restUrl(), service.wsUrl());
    auto *network = cloud.findChild<QNetworkAccessManager *>();
    QVERIFY(network);
    const ZelTestHooks::LookupRetryDelay delay(50);
    QPointer<ZelCommonInterface> doomed(ZelTest::newModelDevice());
    QScopedPointer<ZelCommonInterface> witness(ZelTest::newModelDevice());
    QVERIFY(doomed && witness);

    const int outerLevel = QThread::currentThread()->loopLevel();
    int levelAtDeletion = -1;
    QHash<QString, int> lookups; // finished lookup replies per device code
    // The manager reports a finished reply before the client's handler runs; the deletion is
    // queued behind that handler, so it lands inside whatever wait the handler began.
    connect(network, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->operation() != QNetworkAccessManager::GetOperation)
            return;
        ++lookups[QUrlQuery(reply->url()).queryItemValue(QStringLiteral("code"))];
        if (!doomed)
            return;
        QTimer::singleShot(0, this, [&] {
            if (!doomed)
                return;
            levelAtDeletion = QThread::currentThread()->loopLevel();
            delete doomed.data();
        });
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CorvoCloud::customRequest: GET")));
    doomed->setCorvoCloud(&cloud, QStringLiteral("AAAA0001"));
    QTRY_VERIFY_WITH_TIMEOUT(doomed.isNull(), 10000);
    witness->setCorvoCloud(&cloud, QStringLiteral("BBBB0002"));
    QTRY_VERIFY_WITH_TIMEOUT(lookups.value(QStringLiteral("BBBB0002")) >= 3, 10000);
    QCOMPARE(QThread::currentThread()->loopLevel(), outerLevel); // no wait left running
    QVERIFY(levelAtDeletion >= outerLevel);
    QCOMPARE(lookups.value(QStringLiteral("AAAA0001")), 1);
    witness.reset();
}

void tst_Teardown::deletedWithLiveChannelOpen()
{
    ZelSim::CloudSimulator service;
    QVERIFY(service.start());
    service.setLiveTextInterval(1);
    CorvoCloud cloud(service.restUrl(), service.wsUrl());
    QPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    QStringList texts;
    connect(device, &ZelDeviceInterface::message, this,
            [&texts](ZelDeviceInterface::ZelDeviceMessage, const QString &text) { texts << text; });
    device->setCorvoCloud(&cloud, QStringLiteral("A1B2C3D4"));
    device->connect_websocket();
    QTRY_VERIFY_WITH_TIMEOUT(texts.contains(QStringLiteral("WEB SOCKET CONNECTED.")), 10000);
    // Task state goes out on every text the service sends, so the channel is busy both ways.
    device->slot_usb_read(ZelTest::frame("CCMD;66,2,job.plt,1,0,10,0,0,0;"));

    delete device.data();
    QTRY_COMPARE_WITH_TIMEOUT(service.liveConnectionCount(), 0, 10000);
    service.setLiveTextInterval(0);
}

void tst_Teardown::deletedWithCloudRepliesQueued()
{
    ZelSim::CloudSimulator service;
    QVERIFY(service.start());
    service.setHoldReplies(true);
    CorvoCloud cloud(service.restUrl(), service.wsUrl());
    int finished = 0;
    QCOMPARE(watchReplies(cloud, &finished), 0);
    QPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    device->setCorvoCloud(&cloud, QStringLiteral("A1B2C3D4"));
    QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 2, 10000); // model and lookup

    delete device.data();
    service.setHoldReplies(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 10000);
    // The handlers saw no device object, so no follow-up request went out.
    QCOMPARE(service.requests().size(), 2);
}

void tst_Teardown::deletedWithMachineRepliesQueued()
{
    ZelSim::MachineSimulator machine;
    QVERIFY(machine.listenTcp());
    QPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    device->setIPAddress(QStringLiteral("127.0.0.1"));
    device->property_ptr("TCP_PORT")->setValue(int(machine.tcpPort()));
    QVERIFY(device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(device), ZelDeviceInterface::Working, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.linkCount(), 1, 10000);
    for (int i = 0; i < 200; ++i)
        machine.sendFrame(QByteArray("CCMD;66,2,job.plt,1,0,") + QByteArray::number(i) + ",0,0,0;");
    // Every read command of the catalogue, so answers are on their way too.
    for (const QString &key : device->userProperty() + device->sysProperty()) {
        if (ZelDeviceProperty *record = device->property_ptr(key.toLatin1().constData()))
            device->sendCMD(record->get_cmd_bytes());
    }
    delete device.data();
    QTRY_COMPARE_WITH_TIMEOUT(machine.linkCount(), 0, 10000);
}

QTEST_MAIN(tst_Teardown)
#include "tst_teardown.moc"
