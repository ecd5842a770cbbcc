// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "testsupport.h"

#include <QtCore/QDateTime>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

using ZelTest::frame;

namespace {

const QByteArray Marker = frame("CMD;GET26;");

int statusOf(ZelDeviceInterface *device)
{
    return device->property_ptr("STATUS")->value().toInt();
}

QStringList statusTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<ZelDeviceInterface::ZelDeviceMessage>() == ZelDeviceInterface::DevStatus)
            out << args.at(1).toString();
    }
    return out;
}

} // namespace

class tst_SendReceive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gate_data();
    void gate();
    void missingGateRecord_data();
    void missingGateRecord();
    void missingTransport_data();
    void missingTransport();
    void bytesExact();
    void usbPath();
    void receiveSplitIntoBytes();
    void garbageBetweenFrames();
    void everyArrivalStampsTime();
    void tcpReply();

private:
    void connectTcp();
    ZelTest::FakePeer *m_peer = nullptr;
    ZelCommonInterface *m_device = nullptr;
};

void tst_SendReceive::initTestCase()
{
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_SendReceive::init()
{
    m_peer = new ZelTest::FakePeer();
    QVERIFY(m_peer->listen());
    m_device = ZelTest::newModelDevice();
    QVERIFY(m_device);
}

void tst_SendReceive::cleanup()
{
    delete m_device;
    m_device = nullptr;
    delete m_peer;
    m_peer = nullptr;
}

void tst_SendReceive::connectTcp()
{
    m_device->property_ptr("TCP_PORT")->setValue(int(m_peer->port()));
    m_device->setIPAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(m_device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(m_device), int(ZelDeviceInterface::Working), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->hasLink(), 10000);
    // Keep heartbeat queries out of the byte comparisons.
    m_device->heartbeat_switch(false);
}

void tst_SendReceive::gate_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passes");
    QTest::newRow("DisConnected") << 0 << false;
    QTest::newRow("Idle") << 1 << true;
    QTest::newRow("Working") << 2 << true;
    QTest::newRow("Pause") << 3 << true;
    QTest::newRow("Warning") << 4 << false;
    QTest::newRow("Error") << 5 << false;
    QTest::newRow("above the enumeration") << 6 << true;
    QTest::newRow("far above") << 42 << true;
}

void tst_SendReceive::gate()
{
    QFETCH(int, status);
    QFETCH(bool, passes);
    connectTcp();
    const QByteArray payload = frame("CMD;SET138:300;");
    m_device->property_ptr("STATUS")->setValue(status);
    m_device->sendCMD(QByteArray());
    m_device->sendCMD(payload);
    // A frame sent once the gate is open again shows where the stream stands.
    m_device->property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Working));
    m_device->sendCMD(Marker);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received.endsWith(Marker), 10000);
    QCOMPARE(m_peer->received, passes ? payload + Marker : Marker);
}

void tst_SendReceive::missingGateRecord_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("no CONNECT_MODE") << QByteArray("CONNECT_MODE");
    QTest::newRow("no STATUS") << QByteArray("STATUS");
}

void tst_SendReceive::missingGateRecord()
{
    QFETCH(QByteArray, key);
    connectTcp();
    const QVariant kept = m_device->property_ptr(key.constData())->value();
    ZelTest::removeRecord(m_device, key.constData());
    m_device->sendCMD(frame("CMD;SET138:300;"));
    ZelTest::addRecord(m_device, key.constData(), kept, 0, 0, 0, ZelDeviceInterface::UnCMD);
    m_device->sendCMD(Marker);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received.endsWith(Marker), 10000);
    QCOMPARE(m_peer->received, Marker);
}

void tst_SendReceive::missingTransport_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("TCP without socket") << QStringLiteral("TCP");
    QTest::newRow("USB without transport") << QStringLiteral("USB");
    QTest::newRow("empty mode without transport") << QString();
}

void tst_SendReceive::missingTransport()
{
    // The host wrote the link state itself; no transport was ever created.
    QFETCH(QString, mode);
    ZelTest::LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("CONNECT_MODE")->setValue(mode);
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Working));
    device.sendCMD(frame("CMD;GET138;"));
    device.slot_device_timer();
    device.slot_tcp_socket_read();
    QVERIFY(!device.tcpSocket());
    QVERIFY(!device.usbTransport());
}

void tst_SendReceive::bytesExact()
{
    connectTcp();
    QByteArray job = "IN;PU0,0;PD100,100;";
    for (int b = 0; b < 256; ++b)
        job.append(char(b));
    m_device->setPlt(QString::fromLatin1(job));
    const QByteArray plt = m_device->property_ptr("TASK_PLT")->set_cmd_bytes();
    QVERIFY(!plt.isEmpty());
    m_device->sendCMD(plt);
    m_device->sendCMD(frame("CMD;GET138;"));
    const QByteArray expected = plt + "\x02" "16;CMD;GET138;\x03";
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received.size(), expected.size(), 10000);
    QCOMPARE(m_peer->received, expected);
}

void tst_SendReceive::usbPath()
{
    ZelTest::PtyPeer pty;
    QVERIFY(pty.open());
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    m_device->setUSBPath(pty.path());
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
    QVERIFY(m_device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(statusTexts(spy), QStringList{QStringLiteral("USB CONNECTED.")},
                              10000);
    QCOMPARE(m_device->property_ptr("CONNECT_MODE")->value().toString(), QStringLiteral("USB"));
    m_device->heartbeat_switch(false);

    const QByteArray read = frame("CMD;GET138;");
    m_device->sendCMD(read);
    QTRY_COMPARE_WITH_TIMEOUT(pty.received, read, 10000);
    pty.send(frame("CMD;GET138:450;"));
    QTRY_COMPARE_WITH_TIMEOUT(m_device->property_ptr("FEED_SPEED")->value(), QVariant(450u),
                              10000);
}

void tst_SendReceive::receiveSplitIntoBytes()
{
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    const QByteArray reply = frame("CMD;GET138:300;") + frame("CCMD;11;");
    for (int i = 0; i < reply.size(); ++i) {
        m_device->slot_usb_read(reply.mid(i, 1));
        // The value lands exactly when its ETX arrives, not before.
        const bool firstDone = i >= frame("CMD;GET138:300;").size() - 1;
        QCOMPARE(m_device->property_ptr("FEED_SPEED")->value(), QVariant(firstDone ? 300u : 0u));
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("11"));
}

void tst_SendReceive::garbageBetweenFrames()
{
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    m_device->slot_usb_read("xx" + frame("CMD;GET138:300;") + "junk\x03" + "\x02" "junk"
                            + frame("CCMD;55,abc;") + "\x03\x03" + frame("CCMD;11;"));
    QCOMPARE(m_device->property_ptr("FEED_SPEED")->value(), QVariant(300u));
    QCOMPARE(m_device->property_ptr("QRCODE_FILE")->value(), QVariant(QStringLiteral("abc")));
    QStringList codes;
    for (const QList<QVariant> &args : spy)
        codes << args.at(1).toString();
    QCOMPARE(codes, (QStringList{QStringLiteral("abc"), QStringLiteral("11")}));
}

void tst_SendReceive::everyArrivalStampsTime()
{
    ZelTest::ageLastTime(m_device, 3600);
    m_device->slot_usb_read("\x02" "20;CMD;GE");
    const QDateTime stamped = m_device->property_ptr("LAST_TIME")->value().toDateTime();
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) <= 5);
    QCOMPARE(m_device->property_ptr("FEED_SPEED")->value(), QVariant(0u));
    m_device->slot_usb_read("T138:300;\x03");
    QCOMPARE(m_device->property_ptr("FEED_SPEED")->value(), QVariant(300u));
}

void tst_SendReceive::tcpReply()
{
    connectTcp();
    ZelTest::ageLastTime(m_device, 3600);
    m_peer->send(frame("CMD;GET138:300;"));
    QTRY_COMPARE_WITH_TIMEOUT(m_device->property_ptr("FEED_SPEED")->value(), QVariant(300u),
                              10000);
    const QDateTime stamped = m_device->property_ptr("LAST_TIME")->value().toDateTime();
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) <= 5);
}

QTEST_MAIN(tst_SendReceive)
#include "tst_sendreceive.moc"
