// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"
#include "frame_p.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <ZelDevice/zelframetap.h>
#include <ZelDevice/zeltextframe.h>

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QtCore/QTextCodec>
#endif
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <functional>

#include <sys/resource.h>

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

// A device object whose dispatcher records the reply lines it is handed.
class RecordingDevice : public ZelCommonInterface
{
public:
    void decode_cmd(QString line) override
    {
        lines.append(line);
        // The handler lives outside the object: it may delete it.
        if (onLine)
            (*onLine)(line);
    }

    QStringList lines;
    const std::function<void(const QString &)> *onLine = nullptr;
};

// A model that looks at every frame it sends, in both forms, and hands each on.
class WatchingDevice : public ZelCommonInterface
{
public:
    WatchingDevice() { init157(this); }
    void sendCMD(QByteArray frame) override
    {
        seen.append(frame);
        ZelCommonInterface::sendCMD(frame);
    }
    void sendCMD(const ZelTextFrame &frame) override
    {
        seen.append(frame.bytes());
        ZelCommonInterface::sendCMD(frame);
    }
    QList<QByteArray> seen;
};

// The peak resident memory of this process so far, in KiB.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
    void longJobsAmongShortFrames_data();
    void longJobsAmongShortFrames();
    void zeroBytesLeaveWhole_data();
    void zeroBytesLeaveWhole();
    void jobLeavesAsItsRecordFramesIt_data();
    void jobLeavesAsItsRecordFramesIt();
    void jobPassesSendCmd_data();
    void jobPassesSendCmd();
    void receiveSplitIntoBytes();
    void garbageBetweenFrames();
    void everyArrivalStampsTime();
    void stampIsReadInTheZoneOfTheReader();
    void tcpReply();
    void bytesArrivingDuringDispatchAreDecoded();
    void deviceDeletedDuringDispatch();
    void hugeReplyFrame_data();
    void hugeReplyFrame();

private:
    void connectTcp();
    QByteArray *connectLink(bool usb, ZelTest::PtyPeer &pty);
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

// A job many times longer than what the link is handed at a time, and one of it again, with
// short frames before, between and after: each arrives whole, in the order sent. On USB the
// bytes are what the whole frame gives decoded from UTF-8 and encoded again, however the long
// ones are cut up on the way; the non-ASCII rows put long runs of multi-byte characters, a
// character outside the BMP and broken sequences across every place a cut could fall.
void tst_SendReceive::longJobsAmongShortFrames_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QByteArray>("job");

    QByteArray ascii;
    for (int i = 0; ascii.size() < 3 * 1024 * 1024; ++i)
        ascii += "PD" + QByteArray::number(i) + ",0;";
    QByteArray mixed = ascii.left(300 * 1024);
    for (int i = 0; i < 200 * 1024; ++i)
        mixed += "\xE5\x88\x87"; // 切: 600 KiB without a single ASCII byte
    for (int i = 0; i < 40 * 1024; ++i)
        mixed += "\xF0\x9F\x98\x80" "A\xE2\x82" "B\xC3" "CD\xFF\xBF";
    mixed += ascii.left(700 * 1024);
    for (bool usb : {false, true}) {
        const char *transport = usb ? "USB" : "TCP";
        QTest::addRow("%s, ASCII", transport) << usb << ascii;
        QTest::addRow("%s, non-ASCII and broken UTF-8", transport) << usb << mixed;
    }
}

void tst_SendReceive::longJobsAmongShortFrames()
{
    QFETCH(bool, usb);
    QFETCH(QByteArray, job);

    ZelTest::PtyPeer pty;
    QByteArray *received = &m_peer->received;
    if (usb) {
        QVERIFY(pty.open());
        QSignalSpy spy(m_device, &ZelDeviceInterface::message);
        m_device->setUSBPath(pty.path());
        QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
        QVERIFY(m_device->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(m_device), int(ZelDeviceInterface::Working), 10000);
        m_device->heartbeat_switch(false);
        received = &pty.received;
    } else {
        connectTcp();
    }

    const QList<QByteArray> frames{frame("CMD;GET1;"), frame("PLT;" + job + ';'),
                                   frame("CMD;GET2;"), frame("PLT;" + job + "PU;"),
                                   frame("CMD;GET3;")};
    QByteArray expected;
    for (const QByteArray &f : frames) {
        // A copy of its own, as from a host that keeps none: the memory of what has left is
        // then given back while the rest of the job is still on its way.
        m_device->sendCMD(QByteArray(f.constData(), f.size()));
        expected += usb ? QString::fromUtf8(f).toUtf8() : f;
    }
    QTRY_VERIFY_WITH_TIMEOUT(received->size() >= expected.size(), 60000);
    QCOMPARE(received->size(), expected.size());
    QVERIFY(*received == expected);
}

QByteArray *tst_SendReceive::connectLink(bool usb, ZelTest::PtyPeer &pty)
{
    if (!usb) {
        connectTcp();
        return &m_peer->received;
    }
    if (!pty.open())
        return nullptr;
    m_device->setUSBPath(pty.path());
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
    if (!m_device->connectDevice())
        return nullptr;
    if (!QTest::qWaitFor([this] { return statusOf(m_device) == ZelDeviceInterface::Working; },
                         10000))
        return nullptr;
    m_device->heartbeat_switch(false);
    return &pty.received;
}

// A zero byte is a byte of the frame like any other: the frame leaves USB exactly as it leaves
// TCP, wherever the zero falls among the slices the link is handed (64 KiB each, the first
// from offset 0), and whatever follows it arrives too.
void tst_SendReceive::zeroBytesLeaveWhole_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<int>("size");
    // Offset of the zero byte in the frame; -1 for none.
    QTest::addColumn<int>("zeroAt");

    const int slice = 64 * 1024;
    const struct
    {
        const char *name;
        int size;
    } sizes[] = {{"1 KB", 1000}, {"100 KB", 100 * 1000}, {"200 KB", 200 * 1000},
                 {"70 MB", 70 * 1000 * 1000}};
    for (bool usb : {false, true}) {
        const char *transport = usb ? "USB" : "TCP";
        for (const auto &size : sizes) {
            const struct
            {
                const char *where;
                int offset;
            } places[] = {{"in the first slice", 100},
                          {"at 65535", slice - 1},
                          {"at 65536", slice},
                          {"at a later slice's start", 2 * slice},
                          {"in the last slice", size.size - 10},
                          {"none", -1}};
            for (const auto &place : places) {
                // A place the frame does not reach.
                if (place.offset >= size.size - 1)
                    continue;
                QTest::addRow("%s, %s, zero %s", transport, size.name, place.where)
                    << usb << size.size << place.offset;
            }
        }
    }
}

void tst_SendReceive::zeroBytesLeaveWhole()
{
    QFETCH(bool, usb);
    QFETCH(int, size);
    QFETCH(int, zeroAt);

    ZelTest::PtyPeer pty;
    QByteArray *received = connectLink(usb, pty);
    QVERIFY(received);
    // What lies between STX and ETX is the link's cargo, not its business.
    QByteArray job = '\x02' + QByteArray(size - 2, 'P') + '\x03';
    if (zeroAt >= 0)
        job[zeroAt] = '\0';
    const QByteArray after = frame("CMD;GET1;");
    m_device->sendCMD(job);
    m_device->sendCMD(after);
    const QByteArray expected = job + after;
    // As long as bytes keep coming: a link that stopped short fails at once. The spy's event
    // loop runs without the pauses of a polling wait, which would slow a long job down.
    QSignalSpy arrivals = usb ? QSignalSpy(&pty, &ZelTest::PtyPeer::bytesArrived)
                              : QSignalSpy(m_peer, &ZelTest::FakePeer::bytesArrived);
    QVERIFY(arrivals.isValid());
    while (received->size() < expected.size() && arrivals.wait(10000)) { }
    QCOMPARE(received->size(), expected.size());
    QVERIFY(*received == expected);
}

// A job started with startTask leaves as the frames its records make, byte for byte, however
// long it is and whatever its text holds; frames sent after it follow it.
void tst_SendReceive::jobLeavesAsItsRecordFramesIt_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("job");

    QString ascii;
    for (int i = 0; ascii.size() < 6 * 1024 * 1024; ++i)
        ascii += QStringLiteral("PD") + QString::number(i) + QStringLiteral(",0;");
    QString mixed = ascii.left(300 * 1024);
    for (int i = 0; i < 200 * 1024; ++i)
        mixed += QString::fromUtf8("切");
    for (int i = 0; i < 40 * 1024; ++i)
        mixed += QString::fromUtf8("😀A") + QChar(0xD800) + QStringLiteral("BC") + QChar(0xE9);
    mixed += ascii.left(700 * 1024);
    for (bool usb : {false, true}) {
        const char *transport = usb ? "USB" : "TCP";
        QTest::addRow("%s, ASCII", transport) << usb << ascii;
        QTest::addRow("%s, non-ASCII", transport) << usb << mixed;
    }
}

void tst_SendReceive::jobLeavesAsItsRecordFramesIt()
{
    QFETCH(bool, usb);
    QFETCH(QString, job);

    ZelTest::PtyPeer pty;
    QByteArray *received = connectLink(usb, pty);
    QVERIFY(received);
    m_device->setPlt(job);
    const QByteArray after = frame("CMD;GET1;");
    QByteArray expected = m_device->property_ptr("TASK_COPIES")->set_cmd_bytes()
        + m_device->property_ptr("TASK_PLT")->set_cmd_bytes() + after;
    if (usb)
        expected = QString::fromUtf8(expected).toUtf8();
    m_device->startTask();
    m_device->sendCMD(after);
    QSignalSpy arrivals = usb ? QSignalSpy(&pty, &ZelTest::PtyPeer::bytesArrived)
                              : QSignalSpy(m_peer, &ZelTest::FakePeer::bytesArrived);
    QVERIFY(arrivals.isValid());
    while (received->size() < expected.size() && arrivals.wait(10000)) { }
    QCOMPARE(received->size(), expected.size());
    QVERIFY(*received == expected);
}

// Every frame of a job passes the virtual sendCMD: a model that overrides it to look at frames
// and hands them on sees the job's frame whole, a frame tap sees it too, and the machine gets
// the same bytes. In a locale that is not UTF-8 the frame is the text's Latin-1 bytes, which
// USB carries as the text they decode to from UTF-8.
void tst_SendReceive::jobPassesSendCmd_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("latin1");
    const QString ascii = QStringLiteral("IN;PU0,0;PD100,100;").repeated(20000);
    const QString mixed = ascii + QString::fromUtf8("LB切é😀;") + QChar(0xD800) + ascii;
    for (bool usb : {false, true}) {
        const char *transport = usb ? "USB" : "TCP";
        QTest::addRow("%s, ASCII", transport) << usb << ascii << false;
        QTest::addRow("%s, non-ASCII", transport) << usb << mixed << false;
        QTest::addRow("%s, empty job", transport) << usb << QString() << false;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        QTest::addRow("%s, non-ASCII, Latin-1 locale", transport) << usb << mixed << true;
#endif
    }
}

void tst_SendReceive::jobPassesSendCmd()
{
    QFETCH(bool, usb);
    QFETCH(QString, job);
    QFETCH(bool, latin1);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec *const locale = QTextCodec::codecForLocale();
    const auto restore = qScopeGuard([locale] { QTextCodec::setCodecForLocale(locale); });
    if (latin1)
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
#else
    Q_UNUSED(latin1)
#endif
    delete m_device;
    auto *device = new WatchingDevice;
    m_device = device;
    ZelTest::PtyPeer pty;
    QByteArray *received = connectLink(usb, pty);
    QVERIFY(received);
    ZelFrameTap tap(device);
    QSignalSpy tapped(&tap, &ZelFrameTap::frameSent);

    device->setPlt(job);
    const QByteArray after = frame("CMD;GET1;");
    const QList<QByteArray> frames{device->property_ptr("TASK_COPIES")->set_cmd_bytes(),
                                   device->property_ptr("TASK_PLT")->set_cmd_bytes(), after};
    device->startTask();
    device->sendCMD(after);
    QCOMPARE(device->seen, frames);
    QList<QByteArray> tappedFrames;
    for (const QList<QVariant> &args : tapped)
        tappedFrames << args.at(0).toByteArray();
    QCOMPARE(tappedFrames, frames);

    QByteArray expected = frames.at(0) + frames.at(1) + frames.at(2);
    if (latin1)
        QVERIFY(expected.contains("LB?\xE9??;?"));
    if (usb)
        expected = QString::fromUtf8(expected).toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(received->size() >= expected.size(), 10000);
    QCOMPARE(*received, expected);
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

// "LAST_TIME" is the local date and time of the arrival as the host reads it: a time zone
// changed between the arrival and the read shows the same moment in the new zone.
void tst_SendReceive::stampIsReadInTheZoneOfTheReader()
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
    });
    qputenv("TZ", "UTC0");
    // Neither the value nor the one before it is of this millisecond (a stamp back to the
    // previous value would be silent).
    ZelTest::ageLastTime(m_device, 7200);
    ZelTest::ageLastTime(m_device, 3600);
    QSignalSpy changed(m_device->property_ptr("LAST_TIME"), &ZelDeviceProperty::valueChanged);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    m_device->slot_usb_read(frame("CMD;GET138:300;"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(changed.count(), 1);

    qputenv("TZ", "JST-9");
    const QDateTime stamped = m_device->property_ptr("LAST_TIME")->value().toDateTime();
    QCOMPARE(stamped.timeSpec(), Qt::LocalTime);
    QCOMPARE(stamped.offsetFromUtc(), 9 * 3600);
    QVERIFY2(stamped.toMSecsSinceEpoch() >= before && stamped.toMSecsSinceEpoch() <= after,
             qPrintable(stamped.toString(Qt::ISODateWithMs)));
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

void tst_SendReceive::bytesArrivingDuringDispatchAreDecoded()
{
    RecordingDevice device;
    int linesWhenNestedCallReturned = -1;
    const std::function<void(const QString &)> handler = [&](const QString &text) {
        if (text != QString::fromLatin1(frame("CMD;GET138;")))
            return;
        // A slot spinning the event loop lets the transport deliver the next block.
        device.slot_usb_read(frame("CCMD;1010;"));
        linesWhenNestedCallReturned = device.lines.size();
    };
    device.onLine = &handler;
    device.slot_usb_read(frame("CMD;GET138;")
                         + "\x02"
                           "20;CMD;");
    QCOMPARE(linesWhenNestedCallReturned, 1);
    QCOMPARE(device.lines, QStringList({QString::fromLatin1(frame("CMD;GET138;")),
                                        QString::fromLatin1(frame("CCMD;1010;"))}));
    QCOMPARE(device.pendingBytes(), 0);
}

void tst_SendReceive::deviceDeletedDuringDispatch()
{
    auto *device = new RecordingDevice;
    QStringList seen;
    const std::function<void(const QString &)> handler = [&](const QString &text) {
        seen.append(text);
        delete device;
    };
    device->onLine = &handler;
    device->slot_usb_read(frame("CMD;GET138;") + frame("CCMD;1010;"));
    QCOMPARE(seen, QStringList{QString::fromLatin1(frame("CMD;GET138;"))});
}

void tst_SendReceive::hugeReplyFrame_data()
{
    QTest::addColumn<int>("blockSize");

    QTest::newRow("one block") << 0;
    QTest::newRow("64 KiB arrivals") << 64 * 1024;
}

// A hostile machine sends one reply frame of 60 MiB of "A;". It is dropped, with one warning,
// before it is converted or split: the memory it costs is a small multiple of the frame
// limit, not of the frame, and the reply after it is taken as usual.
void tst_SendReceive::hugeReplyFrame()
{
    QFETCH(int, blockSize);

    const int size = 60 * 1024 * 1024;
    const QByteArray head = "\x02"
                            "99;CMD;GET138:";
    QByteArray stream;
    QByteArray block;
    if (blockSize == 0) {
        stream = head + QByteArray("A;").repeated(size / 2) + '\x03';
    } else {
        block = QByteArray("A;").repeated(blockSize / 2);
        stream = head;
    }
    const long baseline = peakResidentKiB();

    const ZelCloudTest::LogCapture log;
    m_device->slot_usb_read(stream);
    if (blockSize > 0) {
        // The same block again and again: the test itself allocates nothing per arrival.
        for (int sent = 0; sent < size; sent += block.size()) {
            m_device->slot_usb_read(block);
            QVERIFY(m_device->pendingBytes() < ZelFrameReader::MaxFrameBytes);
        }
        m_device->slot_usb_read("\x03");
    }
    QCOMPARE(m_device->pendingBytes(), 0);
    QCOMPARE(log.linesStartingWith(QStringLiteral("ZelFrameReader::")).size(), 1);
    const long grownKiB = peakResidentKiB() - baseline;
    QVERIFY2(grownKiB < 16 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grownKiB)));

    m_device->slot_usb_read(frame("CMD;GET138:300;"));
    QCOMPARE(m_device->property_ptr("FEED_SPEED")->value(), QVariant(300u));
}

QTEST_MAIN(tst_SendReceive)
#include "tst_sendreceive.moc"
