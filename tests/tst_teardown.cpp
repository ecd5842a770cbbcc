// SPDX-License-Identifier: LGPL-3.0-or-later
// Device objects deleted while things are still under way: mid-job on either transport,
// inside the registration's retry wait, with the live channel open, and with machine and
// cloud replies still on their way. Whatever arrives afterwards must not reach the deleted
// object (the sanitizer build turns any such use into a failure).
#include "linkfixture.h"
#include "testhooks_p.h"
#include "testsupport.h"

#include <ZelDevice/corvocloud.h>
#include <cloudsimulator.h>
#include <machinesimulator.h>

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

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
    void hostDeletesDeviceFromSlot_data();
    void hostDeletesDeviceFromSlot();
};

namespace {

ZelDeviceInterface::ZelDeviceStatus status(ZelDeviceInterface *device)
{
    ZelDeviceProperty *record = device->property_ptr("STATUS");
    return record ? ZelDeviceInterface::toStatus(record->value())
                  : ZelDeviceInterface::DisConnected;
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
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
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
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("CorvoCloud::customRequest: GET")));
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

namespace {

// How a row makes the library emit: the state it first brings the device object to, then
// the step that makes the signal fire.
enum class Provoke {
    TcpConnect, // connectDevice() over TCP
    TcpRead, // connected; the machine sends a frame
    TcpDrop, // connected; the machine closes the link
    TcpReconnect, // connected, then "STATUS" says down; connectDevice() starts over
    UsbConnect, // connectDevice() over a pseudo-terminal
    UsbRead, // connected; the machine sends a frame
    UsbHangUp, // connected; the machine's end closes
    UsbError, // connectDevice() to a path that does not exist
    HeartbeatTimeout, // silent for a minute; the device timer ticks
    ReplyBlock, // one block of bytes holding the reply and a second one
    Registration, // setCorvoCloud()
    CloudReply, // registered; the service's replies arrive
    LiveConnect, // connect_websocket()
    LiveDrop, // live channel open; the service closes it
    LiveRefused, // connect_websocket() to a port nobody listens on
    StartTask,
    StopTask,
    Move,
    GroupEdit, // from_ui_ctrl() of a group whose member the operator changed
};

// The machine, the cloud service and the host's widgets a row may need.
struct Surroundings
{
    ZelSim::MachineSimulator machine;
    QScopedPointer<ZelTest::PtyPeer> pty;
    QScopedPointer<ZelSim::CloudSimulator> service;
    QScopedPointer<CorvoCloud> cloud;
    QWidget host;
};

void setRecord(ZelDeviceInterface *device, const char *key, const QVariant &value)
{
    device->property_ptr(key)->setValue(value);
}

} // namespace

Q_DECLARE_METATYPE(Provoke)

void tst_Teardown::hostDeletesDeviceFromSlot_data()
{
    QTest::addColumn<Provoke>("provoke");
    // The signal whose slot deletes the device object: a record's "valueChanged" or
    // "retStatus", or "message" (with the text it waits for; empty takes the first).
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("text");
    // For ReplyBlock: the reply that comes first in the block.
    QTest::addColumn<QByteArray>("reply");

    const QString message = QStringLiteral("message");
    const QString changed = QStringLiteral("valueChanged");
    const QByteArray task = "CCMD;66,2,job.plt,2,1,50,0,0,0;";
    QTest::newRow("TCP: CONNECT_MODE on host lookup")
        << Provoke::TcpConnect << changed << QByteArray("CONNECT_MODE") << QString()
        << QByteArray();
    QTest::newRow("TCP: STATUS on connect")
        << Provoke::TcpConnect << changed << QByteArray("STATUS") << QString() << QByteArray();
    QTest::newRow("TCP: LAST_TIME on connect")
        << Provoke::TcpConnect << changed << QByteArray("LAST_TIME") << QString() << QByteArray();
    QTest::newRow("TCP: TCP CONNECTED.")
        << Provoke::TcpConnect << message << QByteArray() << "TCP CONNECTED." << QByteArray();
    QTest::newRow("TCP: LAST_TIME on read")
        << Provoke::TcpRead << changed << QByteArray("LAST_TIME") << QString() << QByteArray();
    QTest::newRow("TCP: TCP DISCONNECTED. from the machine")
        << Provoke::TcpDrop << message << QByteArray() << "TCP DISCONNECTED." << QByteArray();
    QTest::newRow("TCP: TCP DISCONNECTED. on reconnect")
        << Provoke::TcpReconnect << message << QByteArray() << "TCP DISCONNECTED." << QByteArray();
    QTest::newRow("USB: USB CONNECTED.")
        << Provoke::UsbConnect << message << QByteArray() << "USB CONNECTED." << QByteArray();
    QTest::newRow("USB: CONNECT_MODE on connect")
        << Provoke::UsbConnect << changed << QByteArray("CONNECT_MODE") << QString()
        << QByteArray();
    QTest::newRow("USB: LAST_TIME on read")
        << Provoke::UsbRead << changed << QByteArray("LAST_TIME") << QString() << QByteArray();
    QTest::newRow("USB: USB DISCONNECTED.")
        << Provoke::UsbHangUp << message << QByteArray() << "USB DISCONNECTED." << QByteArray();
    QTest::newRow("USB: USB ERROR.")
        << Provoke::UsbError << message << QByteArray() << "USB ERROR." << QByteArray();
    QTest::newRow("timer: HEARTBEAT TIMEOUT 30S.")
        << Provoke::HeartbeatTimeout << message << QByteArray() << "HEARTBEAT TIMEOUT 30S."
        << QByteArray();
    QTest::newRow("dispatch: retStatus")
        << Provoke::ReplyBlock << QStringLiteral("retStatus") << QByteArray("DEVICE_ID")
        << QString() << QByteArray("CCMD;44,3;");
    QTest::newRow("dispatch: TASK valueChanged")
        << Provoke::ReplyBlock << changed << QByteArray("TASK") << QString() << task;
    QTest::newRow("dispatch: DevTasK")
        << Provoke::ReplyBlock << message << QByteArray() << QString() << task;
    QTest::newRow("dispatch: Qrcode")
        << Provoke::ReplyBlock << message << QByteArray() << "abc" << QByteArray("CCMD;55,abc;");
    QTest::newRow("cloud: DEVICE_CLOUD on setCorvoCloud")
        << Provoke::Registration << changed << QByteArray("DEVICE_CLOUD") << QString()
        << QByteArray();
    QTest::newRow("cloud: DEVICE_CLOUD on a reply")
        << Provoke::CloudReply << changed << QByteArray("DEVICE_CLOUD") << QString()
        << QByteArray();
    QTest::newRow("live: WEB SOCKET CONNECTED.") << Provoke::LiveConnect << message << QByteArray()
                                                 << "WEB SOCKET CONNECTED." << QByteArray();
    QTest::newRow("live: WEB SOCKET DISCONNECTED.") << Provoke::LiveDrop << message << QByteArray()
                                                    << "WEB SOCKET DISCONNECTED." << QByteArray();
    QTest::newRow("live: WEB SOCKET ERROR.")
        << Provoke::LiveRefused << message << QByteArray() << "WEB SOCKET ERROR." << QByteArray();
    QTest::newRow("startTask: TASK_START_TIME")
        << Provoke::StartTask << changed << QByteArray("TASK_START_TIME") << QString()
        << QByteArray();
    QTest::newRow("stopTask: TASK_START_TIME")
        << Provoke::StopTask << changed << QByteArray("TASK_START_TIME") << QString()
        << QByteArray();
    QTest::newRow("move: MOVE_Y") << Provoke::Move << changed << QByteArray("MOVE_Y") << QString()
                                  << QByteArray();
    QTest::newRow("editor: group member")
        << Provoke::GroupEdit << changed << QByteArray("CAMERA_OFFSET_X") << QString()
        << QByteArray();
}

// A host may delete the device object from any slot it connects. Each row makes the library
// emit one signal the host can receive, and the slot deletes the device object; nothing of it
// may be touched afterwards (the sanitizer build turns a use after free into a failure).
void tst_Teardown::hostDeletesDeviceFromSlot()
{
    QFETCH(Provoke, provoke);
    QFETCH(QString, signal);
    QFETCH(QByteArray, key);
    QFETCH(QString, text);
    QFETCH(QByteArray, reply);

    Surroundings around;
    QPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    const auto useTcp = [&] {
        QVERIFY(around.machine.listenTcp());
        device->setIPAddress(QStringLiteral("127.0.0.1"));
        setRecord(device, "TCP_PORT", int(around.machine.tcpPort()));
    };
    const auto usePty = [&] {
        around.pty.reset(new ZelTest::PtyPeer);
        QVERIFY(around.pty->open());
        device->setUSBPath(around.pty->path());
    };
    const auto useService = [&] {
        around.service.reset(new ZelSim::CloudSimulator);
        QVERIFY(around.service->start());
        around.cloud.reset(new CorvoCloud(around.service->restUrl(), around.service->wsUrl()));
    };

    // Bring the device object to where the row starts.
    switch (provoke) {
    case Provoke::TcpConnect:
        useTcp();
        break;
    case Provoke::TcpRead:
    case Provoke::TcpDrop:
    case Provoke::TcpReconnect:
        useTcp();
        QVERIFY(device->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(status(device), ZelDeviceInterface::Working, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(around.machine.linkCount(), 1, 10000);
        break;
    case Provoke::UsbConnect:
        usePty();
        break;
    case Provoke::UsbRead:
    case Provoke::UsbHangUp:
        usePty();
        QVERIFY(device->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(status(device), ZelDeviceInterface::Working, 10000);
        break;
    case Provoke::UsbError:
        device->setUSBPath(QStringLiteral("/nonexistent/usb/lp0"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^UsbOperate::usbConnect: ")));
        break;
    case Provoke::HeartbeatTimeout:
        setRecord(device, "STATUS", int(ZelDeviceInterface::Working));
        setRecord(device, "HEARTBEAT", 0); // a tick on every pass of the event loop
        ZelTest::ageLastTime(device, 60);
        break;
    case Provoke::ReplyBlock:
        // The task record exists from the first report on.
        device->slot_usb_read(ZelTest::frame("CCMD;66,1,job.plt,2,0,0,0,0,0;"));
        break;
    case Provoke::Registration:
        useService();
        break;
    case Provoke::CloudReply:
        useService();
        device->setCorvoCloud(around.cloud.data(), QStringLiteral("A1B2C3D4"));
        break;
    case Provoke::LiveConnect:
        useService();
        device->setCorvoCloud(around.cloud.data(), QStringLiteral("A1B2C3D4"));
        break;
    case Provoke::LiveDrop: {
        useService();
        device->setCorvoCloud(around.cloud.data(), QStringLiteral("A1B2C3D4"));
        QSignalSpy messages(device.data(), &ZelDeviceInterface::message);
        device->connect_websocket();
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 10000);
        QCOMPARE(messages.last().at(1).toString(), QStringLiteral("WEB SOCKET CONNECTED."));
        break;
    }
    case Provoke::LiveRefused: {
        useService();
        QTcpServer closed; // a port that was just free
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nobody(QStringLiteral("ws://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        around.cloud.reset(new CorvoCloud(around.service->restUrl(), nobody));
        device->setCorvoCloud(around.cloud.data(), QStringLiteral("A1B2C3D4"));
        break;
    }
    case Provoke::StartTask:
    case Provoke::StopTask:
        device->startTask(); // creates "TASK_START_TIME"
        setRecord(device, "TASK_START_TIME", QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        setRecord(device, "TASK_START_TIME", QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
        break;
    case Provoke::Move:
        break;
    case Provoke::GroupEdit: {
        new QVBoxLayout(&around.host);
        ZelDeviceProperty *group = device->property_ptr("CAMERA_OFFSET");
        group->create_ui_ctrl(&around.host, QStringLiteral("CAMERA_OFFSET"), true);
        auto *x = around.host.findChild<QDoubleSpinBox *>(QStringLiteral("CAMERA_OFFSET_X"));
        auto *y = around.host.findChild<QDoubleSpinBox *>(QStringLiteral("CAMERA_OFFSET_Y"));
        QVERIFY(x && y);
        x->setValue(1.5);
        y->setValue(2.5);
        break;
    }
    }

    // A read stamps the time anew. Moved back twice first: a stamp equal to the one kept as
    // the previous value (the connection's, maybe the same millisecond) would not notify.
    if (provoke == Provoke::TcpRead || provoke == Provoke::UsbRead) {
        ZelTest::ageLastTime(device, 10);
        ZelTest::ageLastTime(device, 5);
    }

    // The host's slot.
    int deletions = 0;
    const auto deleteDevice = [&] {
        ++deletions;
        delete device.data();
    };
    if (signal == QLatin1String("message")) {
        connect(device, &ZelDeviceInterface::message, this,
                [&, text](ZelDeviceInterface::ZelDeviceMessage, const QString &got) {
                    if (text.isEmpty() || got == text)
                        deleteDevice();
                });
    } else {
        ZelDeviceProperty *record = device->property_ptr(key.constData());
        QVERIFY(record);
        if (signal == QLatin1String("retStatus"))
            connect(record, &ZelDeviceProperty::retStatus, this, deleteDevice);
        else
            connect(record, &ZelDeviceProperty::valueChanged, this, deleteDevice);
    }

    // Make it fire.
    switch (provoke) {
    case Provoke::TcpConnect:
    case Provoke::UsbConnect:
    case Provoke::UsbError:
        device->connectDevice();
        break;
    case Provoke::TcpRead:
        around.machine.sendFrame("CCMD;1010,2;");
        break;
    case Provoke::TcpDrop:
        around.machine.dropLinks();
        break;
    case Provoke::TcpReconnect:
        setRecord(device, "STATUS", int(ZelDeviceInterface::DisConnected));
        device->connectDevice();
        break;
    case Provoke::UsbRead:
        around.pty->send(ZelTest::frame("CCMD;1010,2;"));
        break;
    case Provoke::UsbHangUp:
        around.pty.reset();
        break;
    case Provoke::HeartbeatTimeout:
        device->heartbeat_switch(true);
        break;
    case Provoke::ReplyBlock:
        device->slot_usb_read(ZelTest::frame(reply) + ZelTest::frame("CMD;GET138:300;"));
        break;
    case Provoke::Registration:
        device->setCorvoCloud(around.cloud.data(), QStringLiteral("A1B2C3D4"));
        break;
    case Provoke::CloudReply:
        break; // the replies are on their way
    case Provoke::LiveConnect:
    case Provoke::LiveRefused:
        device->connect_websocket();
        break;
    case Provoke::LiveDrop:
        around.service->closeLiveConnections();
        break;
    case Provoke::StartTask:
        device->startTask();
        break;
    case Provoke::StopTask:
        device->stopTask();
        break;
    case Provoke::Move:
        device->move(-1, 1);
        break;
    case Provoke::GroupEdit:
        device->property_ptr("CAMERA_OFFSET")->from_ui_ctrl();
        break;
    }

    QTRY_VERIFY_WITH_TIMEOUT(device.isNull(), 10000);
    QCOMPARE(deletions, 1);
    // Whatever the transports still had under way runs now, with no device object behind it.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QTEST_MAIN(tst_Teardown)
#include "tst_teardown.moc"
