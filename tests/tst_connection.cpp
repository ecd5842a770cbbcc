// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"
#include "linkfixture.h"
#include "deviceobserver_p.h"
#include "registry_p.h"
#include "sendwatch_p.h"
#include "testsupport.h"

#include <ZelDevice/usboperate.h>

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using ZelTest::LinkDevice;

namespace {

// Picks the text, the second argument, from messages of the kind DevStatus and drops the others,
// so that status sequences can be compared exactly even when a reply raises a message as well.
// Reading the enum back relies on initTestCase().
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<ZelDeviceInterface::ZelDeviceMessage>()
            == ZelDeviceInterface::DevStatus)
            out << args.at(1).toString();
    }
    return out;
}

// There is no null check, so the device must have its link records. Tests with a local variable
// named status reach this function as ::status.
int status(ZelDeviceInterface *device)
{
    return device->property_ptr("STATUS")->value().toInt();
}

QString mode(ZelDeviceInterface *device)
{
    return device->property_ptr("CONNECT_MODE")->value().toString();
}

// The link records on device, and the peer's loopback address and port.
void addressTo(LinkDevice *device, const ZelTest::FakePeer &peer)
{
    // The records come first, because the next line writes the port into the TCP_PORT record
    // registered here.
    ZelTest::addLinkRecords(device);
    device->property_ptr("TCP_PORT")->setValue(int(peer.port()));
    device->setIPAddress(QStringLiteral("127.0.0.1"));
}

// A loopback listener that never answers a new SYN, as a machine switched off: its accept
// queue is filled and never served, and Linux drops SYNs to a listener whose queue is full.
class UnansweringListener
{
public:
    // newSocket() recorded the listener and the fillers alike, so one loop closes them, also after
    // an open() that failed half-way.
    ~UnansweringListener()
    {
        for (int fd : m_fds)
            ::close(fd);
    }

    // The zeroed address holds port 0, so the kernel picks a free port and getsockname() reads it
    // back. With a backlog of 0 the queue is full after very few connections. Returns false if the
    // set-up fails or if 16 fillers in a row were still answered.
    bool open()
    {
        const int listener = newSocket();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        // Stored before the loop, as fillerConnects() and later port() work from it.
        m_address = address;
        // Fill the queue until an attempt stays unanswered; a few suffice on any kernel.
        for (int i = 0; i < 16; ++i) {
            // The first filler without an answer marks the queue as full. From then on a
            // connection attempt neither succeeds nor is refused but stays pending.
            if (!fillerConnects())
                return true;
        }
        return false;
    }

    quint16 port() const { return ntohs(m_address.sin_port); }

private:
    int newSocket()
    {
        // Non-blocking, so that connect() returns at once and poll() can limit the wait. The
        // descriptor is recorded straight away and is thus closed on the early returns too.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0)
            m_fds.push_back(fd);
        return fd;
    }

    bool fillerConnects()
    {
        const int fd = newSocket();
        if (fd < 0)
            return false;
        ::connect(fd, reinterpret_cast<const sockaddr *>(&m_address), sizeof m_address);
        // A connecting socket becomes writable once the handshake is done, and poll() then returns
        // 1. It returns 0 when 500 ms pass without an answer.
        pollfd waiting{fd, POLLOUT, 0};
        return ::poll(&waiting, 1, 500) == 1;
    }

    sockaddr_in m_address{};
    std::vector<int> m_fds;
};

} // namespace

// Drives a LinkDevice against a FakePeer on loopback TCP or a PtyPeer for USB. Many tests stop the
// device timer, call slot_device_timer() themselves and move the clocks back, so that 30 s of
// silence take no time and the number of ticks is known. Waits for real events go through the QTRY
// macros and end as soon as the condition holds.
class tst_Connection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void addressRecords_data();
    void addressRecords();
    void refusedUnlessDisconnected_data();
    void refusedUnlessDisconnected();
    void refusedWithoutAddress();
    void usbWinsOverTcp();
    void tcpLinkSequence();
    void tcpReconnectHandledOnce();
    void tcpWithoutPortStartsNothing();
    void tcpConnectTimesOut();
    void tcpConnectTimerEndsWithLink();
    void tcpIntermediateStates_data();
    void tcpIntermediateStates();
    void usbStatus_data();
    void usbStatus();
    void usbErrorBlocksConnect();
    void linkUpRefreshesLastTime_data();
    void linkUpRefreshesLastTime();
    void silence_data();
    void silence();
    void secondConnectBySocketState_data();
    void linkFailureIsLogged_data();
    void linkFailureIsLogged();
    void secondConnectBySocketState();
    void machineThatStopsReading_data();
    void machineThatStopsReading();
    void pausedMachineKeepsItsJob_data();
    void pausedMachineKeepsItsJob();
    void linkLostMidJob_data();
    void linkLostMidJob();
    void failedTcpWriteTakesLinkDown();
    void refusedUsbWriteDropsTheRest();
    void teardownReportsNothing();
    void heartbeatTimer_data();
    void heartbeatTimer();
    void heartbeatSwitch();
    void heartbeatQueryReachesMachine();
    void firstQueryIsOfTheRecordAsItIsThen();
    void framesFollowTheRecordsNowRegistered_data();
    void framesFollowTheRecordsNowRegistered();
    void stampFollowsTheRecordNowRegistered_data();
    void stampFollowsTheRecordNowRegistered();
    void replyFindsRecordsRegisteredAroundLinkUp_data();
    void replyFindsRecordsRegisteredAroundLinkUp();
    void socketHoldsAboutASlice_data();
    void socketHoldsAboutASlice();
};

// Runs once before the tests. QSignalSpy keeps the arguments of a signal as QVariants, for which
// the enum type has to be registered.
void tst_Connection::initTestCase()
{
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_Connection::addressRecords_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("USB") << true;
    QTest::newRow("TCP") << false;
}

// Setting an address twice has to update the one record instead of adding another. Its type is
// UnCMD, so it yields no read frame and the address stays on this side.
void tst_Connection::addressRecords()
{
    QFETCH(bool, usb);
    LinkDevice device;
    const char *key = usb ? "USB" : "TCP";
    auto set = [&](const QString &address) {
        if (usb)
            device.setUSBPath(address);
        else
            device.setIPAddress(address);
    };
    set(QStringLiteral("first"));
    set(QStringLiteral("second"));
    ZelDeviceProperty *record = device.property_ptr(key);
    QVERIFY(record);
    QCOMPARE(record->value(), QVariant(QStringLiteral("second")));
    QCOMPARE(record->label(),
             QCoreApplication::translate("ZelCommonInterface", usb ? "USB 地址" : "IP 地址"));
    QCOMPARE(record->cmd_type(), ZelDeviceInterface::UnCMD);
    QCOMPARE(record->get_cmd_bytes(), QByteArray());
    // The record is a dynamic property under its key, and the second call must not list the key
    // again.
    QCOMPARE(device.dynamicPropertyNames().count(QByteArray(key)), 1);
}

// Not one of these states lets a new connection start, Warning and Error included;
// usbErrorBlocksConnect() shows the way back from a USB error.
void tst_Connection::refusedUnlessDisconnected_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("Idle") << int(ZelDeviceInterface::Idle);
    QTest::newRow("Working") << int(ZelDeviceInterface::Working);
    QTest::newRow("Pause") << int(ZelDeviceInterface::Pause);
    QTest::newRow("Warning") << int(ZelDeviceInterface::Warning);
    QTest::newRow("Error") << int(ZelDeviceInterface::Error);
}

// The address is valid, so STATUS is the sole ground for refusing. The refusal has to come before
// a socket or transport is created, and it must leave STATUS as it was.
void tst_Connection::refusedUnlessDisconnected()
{
    QFETCH(int, status);
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("STATUS")->setValue(status);
    device.setIPAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(!device.connectDevice());
    QVERIFY(!device.tcpSocket());
    QVERIFY(!device.usbTransport());
    QCOMPARE(::status(&device), status);
}

// The same records allow an attempt in usbWinsOverTcp(); what is missing here is an address of
// either kind.
void tst_Connection::refusedWithoutAddress()
{
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    QVERIFY(!device.connectDevice());
    QVERIFY(!device.tcpSocket());
    QVERIFY(!device.usbTransport());
}

// With both addresses set, USB is tried and no TCP socket is made, even though the USB path cannot
// be opened. The true from connectDevice() therefore means that an attempt was made, not that a
// link is up.
void tst_Connection::usbWinsOverTcp()
{
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.setIPAddress(QStringLiteral("127.0.0.1"));
    device.setUSBPath(QStringLiteral("/nonexistent/zel-usb"));
    // The transport reports the missing node as an error; that is not the point here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(device.connectDevice());
    QVERIFY(device.usbTransport());
    QVERIFY(!device.tcpSocket());
}

// Follows one TCP link from start to loss. The status text, STATUS and the device timer have to
// change together in both directions, and the socket must carry its options once the link is up.
void tst_Connection::tcpLinkSequence()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    QVERIFY(spy.isValid());

    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(texts(spy), QStringList{QStringLiteral("TCP CONNECTED.")}, 10000);
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
    QCOMPARE(mode(&device), QStringLiteral("TCP"));
    QVERIFY(device.deviceTimer().isActive());
    // The HEARTBEAT record counts seconds and the timer milliseconds, so 2 gives 2000;
    // heartbeatTimer() checks other values.
    QCOMPARE(device.deviceTimer().interval(), 2000);
    QCOMPARE(device.tcpSocket()->readBufferSize(), qint64(10240));
    QCOMPARE(device.tcpSocket()->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);
    // Being the parent, the device object deletes the socket along with itself.
    QCOMPARE(device.tcpSocket()->parent(), &device);
    // STATUS is Working by now, so another call is refused.
    QVERIFY(!device.connectDevice());

    // The device can see the connection before the peer has accepted it, and drop() needs the
    // accepted side.
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasLink(), 10000);
    peer.drop();
    QTRY_COMPARE_WITH_TIMEOUT(
        texts(spy),
        (QStringList{QStringLiteral("TCP CONNECTED."), QStringLiteral("TCP DISCONNECTED.")}),
        10000);
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));
    QVERIFY(!device.deviceTimer().isActive());
}

// The second link runs over the same socket object as the first, so whatever connectDevice()
// connects to the socket's signals must be connected once and not again on each call.
void tst_Connection::tcpReconnectHandledOnce()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QSignalSpy spy(&device, &ZelDeviceInterface::message);

    QVERIFY(device.connectDevice());
    // The number of messages stands for the steps of this test: 1 for up, 2 for down, 3 for up
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QTcpSocket *first = device.tcpSocket();
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasLink(), 10000);
    peer.drop();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);

    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 10000);
    QCOMPARE(device.tcpSocket(), first);
    QCOMPARE(device.findChildren<QTcpSocket *>().size(), 1);
    // A doubled connection would have delivered each state twice.
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasLink(), 10000);
    // The reply raises a message of another kind. Once that has come, a doubled state message from
    // the reconnect would have come as well, so the exact comparison below can be trusted to show
    // it.
    peer.send(ZelTest::frame("CCMD;11;"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > 3, 10000);
    QCOMPARE(texts(spy),
             (QStringList{QStringLiteral("TCP CONNECTED."), QStringLiteral("TCP DISCONNECTED."),
                          QStringLiteral("TCP CONNECTED.")}));
}

// The address alone is enough for connectDevice() to create the socket and return true. Without
// the TCP_PORT record there is no port to go to, and the socket stays unconnected.
void tst_Connection::tcpWithoutPortStartsNothing()
{
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    ZelTest::removeRecord(&device, "TCP_PORT");
    device.setIPAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(device.connectDevice());
    QVERIFY(device.tcpSocket());
    QCOMPARE(device.tcpSocket()->state(), QAbstractSocket::UnconnectedState);
}

// The listener neither accepts nor refuses, so the connect timer has to end the attempt. The
// default limit is checked first and then cut to 200 ms, which is also the figure the warning has
// to quote.
void tst_Connection::tcpConnectTimesOut()
{
    UnansweringListener machine;
    QVERIFY(machine.open());
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("TCP_PORT")->setValue(int(machine.port()));
    device.setIPAddress(QStringLiteral("127.0.0.1"));
    QCOMPARE(device.connectTimer().interval(), ZelCommonInterface::ConnectTimeoutMs);
    device.connectTimer().setInterval(200);
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    ZelCloudTest::LogCapture log;
    const QString warning = QStringLiteral("ZelCommonInterface::connect_tcp: 127.0.0.1:%1: "
                                           "connection timed out after 200 ms")
                                .arg(machine.port());
    // One announcement for each expiry: the test makes two attempts, and each has to log the
    // warning once.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    // Never early, as a coarse timer may be (by up to 5 %); late only by the load.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(device.connectDevice());
    QCOMPARE(device.tcpSocket()->state(), QAbstractSocket::ConnectingState);
    // A second call keeps the attempt and its deadline: a host that keeps asking must still
    // hear the outcome in time.
    const int left = device.connectTimer().remainingTime();
    QVERIFY(device.connectDevice());
    // A restarted timer would have gone back up to the full 200 ms; the remaining time may only
    // shrink.
    QVERIFY(device.connectTimer().remainingTime() <= left);
    QCOMPARE(device.tcpSocket()->state(), QAbstractSocket::ConnectingState);
    // The whole list is compared, so the second connectDevice() must not have added a text of its
    // own.
    QTRY_COMPARE_WITH_TIMEOUT(texts(spy), QStringList{QStringLiteral("TCP DISCONNECTED.")}, 10000);
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));
    QCOMPARE(log.linesStartingWith(QStringLiteral("ZelCommonInterface::")), QStringList{warning});

    // The attempt is over: a new one is accepted and times out on its own again.
    clock.start();
    QVERIFY(device.connectDevice());
    // Two texts in total, one per attempt. The elapsed time checked next shows that the timer was
    // armed afresh for the second one.
    QTRY_COMPARE_WITH_TIMEOUT(texts(spy).size(), 2, 10000);
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(log.linesStartingWith(QStringLiteral("ZelCommonInterface::")).size(), 2);
}

void tst_Connection::tcpConnectTimerEndsWithLink()
{
    // An attempt that succeeds or fails on its own leaves no time-out behind to cut a later
    // link.
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QVERIFY(device.connectDevice());
    // connectDevice() armed the timer, and the event loop has not turned since, so the outcome is
    // still open.
    QVERIFY(device.connectTimer().isActive());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    QVERIFY(!device.connectTimer().isActive());

    // abort() changes the state of the socket within the call, so STATUS can be checked without
    // waiting.
    device.tcpSocket()->abort();
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));
    // Nothing can be connected to on port 0, so this attempt fails by itself and has to stop the
    // timer on that path too.
    device.property_ptr("TCP_PORT")->setValue(0);
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(device.tcpSocket()->state(), QAbstractSocket::UnconnectedState,
                              10000);
    QVERIFY(!device.connectTimer().isActive());
}

// These are the socket states besides connected and unconnected.
void tst_Connection::tcpIntermediateStates_data()
{
    QTest::addColumn<QAbstractSocket::SocketState>("state");
    QTest::newRow("host lookup") << QAbstractSocket::HostLookupState;
    QTest::newRow("connecting") << QAbstractSocket::ConnectingState;
    QTest::newRow("bound") << QAbstractSocket::BoundState;
    QTest::newRow("listening") << QAbstractSocket::ListeningState;
    QTest::newRow("closing") << QAbstractSocket::ClosingState;
}

// The slot is called directly, with no socket behind it. For a state in between it notes the
// transport in CONNECT_MODE, leaves STATUS alone and tells the host nothing.
void tst_Connection::tcpIntermediateStates()
{
    QFETCH(QAbstractSocket::SocketState, state);
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    // Link-up writes Working and link-down DisConnected, so with Pause as the start either of them
    // would show.
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Pause));
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    device.slot_tcp_socket_state(state);
    QCOMPARE(mode(&device), QStringLiteral("TCP"));
    QCOMPARE(status(&device), int(ZelDeviceInterface::Pause));
    QCOMPARE(spy.count(), 0);
}

// timer tells whether the device timer still runs after the code, having been started beforehand.
// Codes 2 and 0 have to stop it. The unknown code 7 still sets CONNECT_MODE, but it leaves STATUS
// and the timer as they were and sends no text.
void tst_Connection::usbStatus_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("timer");
    QTest::newRow("connected") << 1 << int(ZelDeviceInterface::Working)
                               << QStringList{QStringLiteral("USB CONNECTED.")} << true;
    QTest::newRow("error") << 2 << int(ZelDeviceInterface::Warning)
                           << QStringList{QStringLiteral("USB ERROR.")} << false;
    QTest::newRow("disconnected") << 0 << int(ZelDeviceInterface::DisConnected)
                                  << QStringList{QStringLiteral("USB DISCONNECTED.")} << false;
    QTest::newRow("unknown code") << 7 << int(ZelDeviceInterface::Idle) << QStringList() << true;
}

void tst_Connection::usbStatus()
{
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QStringList, texts);
    QFETCH(bool, timer);
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Idle));
    // Started by hand with an interval too long to expire during the test, so a timer found
    // inactive was stopped by slot_usb_status().
    device.deviceTimer().start(60000);
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    // The debug line is required for the unknown code as well.
    QTest::ignoreMessage(
        QtDebugMsg, qPrintable(QStringLiteral("ZelCommonInterface::slot_usb_status %1").arg(code)));
    device.slot_usb_status(code);
    QCOMPARE(mode(&device), QStringLiteral("USB"));
    // The local variables status and texts hide the helper functions of the same names, hence the
    // leading colons.
    QCOMPARE(::status(&device), status);
    QCOMPARE(::texts(spy), texts);
    QCOMPARE(device.deviceTimer().isActive(), timer);
}

// Code 2 leaves STATUS at Warning, and connectDevice() refuses that state. Only after code 0 has
// set it to DisConnected is an attempt made again, and it counts as made although the path still
// cannot be opened.
void tst_Connection::usbErrorBlocksConnect()
{
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.setUSBPath(QStringLiteral("/nonexistent/zel-usb"));
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 2");
    device.slot_usb_status(2);
    QVERIFY(!device.connectDevice());
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 0");
    device.slot_usb_status(0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(device.connectDevice());
}

void tst_Connection::linkUpRefreshesLastTime_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("USB status 1") << true;
    QTest::newRow("TCP connected") << false;
}

void tst_Connection::linkUpRefreshesLastTime()
{
    // A device object built long before it connects must not call the machine silent on
    // the first tick.
    QFETCH(bool, usb);
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    // An hour is far beyond the 30 s limit: if link-up did not stamp LAST_TIME, the tick below
    // would report a time-out.
    ZelTest::ageLastTime(&device, 3600);
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    if (usb) {
        QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
        device.slot_usb_status(1);
    } else {
        device.slot_tcp_socket_state(QAbstractSocket::ConnectedState);
    }
    const QDateTime last = device.property_ptr("LAST_TIME")->value().toDateTime();
    QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTime())) <= 5);
    device.slot_device_timer();
    // The one text is that of the link coming up; a second one would be the time-out.
    QCOMPARE(texts(spy).size(), 1);
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
}

// Silence is the age of "LAST_TIME", whether the record was moved into the past (by a host, or
// here) or the time went by on the device object's own clock with the record as stamped.
void tst_Connection::silence_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("ownClock");
    QTest::addColumn<bool>("timedOut");
    // The limit itself still counts as in time: 30 s passes and 31 s times out.
    const struct
    {
        const char *name;
        int age;
        bool timedOut;
    } ages[] = {{"fresh", 0, false}, {"exactly 30 s", 30, false}, {"31 s", 31, true},
                {"an hour", 3600, true}};
    // Two clocks times four ages give eight rows. addRow() builds names such as "31 s, own clock"
    // from the format.
    for (const bool ownClock : {false, true}) {
        for (const auto &age : ages)
            QTest::addRow("%s, %s", age.name, ownClock ? "own clock" : "record")
                << age.age << ownClock << age.timedOut;
    }
}

// Uses a real link, so that the bytes leaving the device can be checked too. The spy is created
// after link-up and therefore holds the texts of the ticks alone.
void tst_Connection::silence()
{
    QFETCH(int, age);
    QFETCH(bool, ownClock);
    QFETCH(bool, timedOut);
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    // From here on ticks are made by hand, so their number is known.
    device.deviceTimer().stop();
    QSignalSpy spy(&device, &ZelDeviceInterface::message);

    if (ownClock)
        ZelDeviceObservers::ageLastHeard(&device, age);
    else
        ZelTest::ageLastTime(&device, age);
    device.slot_device_timer();
    const QStringList once{QStringLiteral("HEARTBEAT TIMEOUT 30S.")};
    QCOMPARE(texts(spy), timedOut ? once : QStringList());
    // A time-out sets STATUS to DisConnected, but with nothing queued the socket stays connected,
    // as the frame sent at the end shows. With bytes waiting the link is closed as well, see
    // machineThatStopsReading().
    QCOMPARE(status(&device),
             int(timedOut ? ZelDeviceInterface::DisConnected : ZelDeviceInterface::Working));
    if (!timedOut)
        return;
    // Still silent: the text again on every tick, and no query leaves.
    device.slot_device_timer();
    QCOMPARE(texts(spy), once + once);
    // sendCMD() lets a frame through depending on STATUS, which the time-out has set to
    // DisConnected, so it is put back by hand. If this frame is then the first thing the peer
    // receives, the silent ticks have sent no query.
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Working));
    device.sendCMD(ZelTest::frame("CMD;GET1;"));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.received.isEmpty(), 10000);
    QCOMPARE(peer.received, ZelTest::frame("CMD;GET1;"));
}

// The host helps to reach the state: the name localhost needs a lookup, while the numeric address
// goes straight to connecting. texts is what the second connectDevice() has to report.
void tst_Connection::secondConnectBySocketState_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QAbstractSocket::SocketState>("state");
    QTest::addColumn<QStringList>("texts");

    const QString down = QStringLiteral("TCP DISCONNECTED.");
    const QString up = QStringLiteral("TCP CONNECTED.");
    // An attempt under way is left alone: no spurious "TCP DISCONNECTED.", one link.
    QTest::newRow("host lookup") << "localhost" << QAbstractSocket::HostLookupState
                                 << QStringList{up};
    QTest::newRow("connecting") << "127.0.0.1" << QAbstractSocket::ConnectingState
                                << QStringList{up};
    // A socket still up after a heartbeat time-out starts over.
    QTest::newRow("connected after silence")
        << "127.0.0.1" << QAbstractSocket::ConnectedState << QStringList{down, up};
    QTest::newRow("closing") << "127.0.0.1" << QAbstractSocket::ClosingState
                             << QStringList{down, up};
    QTest::newRow("unconnected") << "127.0.0.1" << QAbstractSocket::UnconnectedState
                                 << QStringList{up};
}

// connectDevice() again while the socket is in each state ("STATUS" says down in all).
void tst_Connection::secondConnectBySocketState()
{
    QFETCH(QString, host);
    QFETCH(QAbstractSocket::SocketState, state);
    QFETCH(QStringList, texts);

    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    // Counts the connections made to the peer, so a needless second one would show even without a
    // status text.
    QSignalSpy links(&peer, &ZelTest::FakePeer::linked);
    LinkDevice device;
    addressTo(&device, peer);
    device.setIPAddress(host);
    QVERIFY(device.connectDevice());
    // The two early states must not be waited on, because the event loop would carry the socket
    // past them.
    if (state != QAbstractSocket::HostLookupState && state != QAbstractSocket::ConnectingState) {
        QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 10000);
    }
    switch (state) {
    // The time-out takes STATUS down and leaves the socket connected, which is just the
    // combination this row needs.
    case QAbstractSocket::ConnectedState:
        device.deviceTimer().stop();
        ZelTest::ageLastTime(&device, 31);
        device.slot_device_timer();
        break;
    case QAbstractSocket::ClosingState:
        // Bytes still to write keep a closing socket in that state.
        device.tcpSocket()->write(QByteArray(1 << 20, 'x'));
        device.tcpSocket()->disconnectFromHost();
        // A closing socket does not change STATUS, see tcpIntermediateStates(), so it is set by
        // hand to let connectDevice() go ahead.
        device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::DisConnected));
        break;
    case QAbstractSocket::UnconnectedState:
        peer.drop();
        QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::DisConnected), 10000);
        break;
    default:
        break;
    }
    // Confirms that the preparation reached the state of the row before the call under test is
    // made.
    QCOMPARE(device.tcpSocket()->state(), state);
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));

    // Created after the preparation, so texts from there, such as the time-out, are not counted.
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    QVERIFY(device.connectDevice());
    QTRY_VERIFY_WITH_TIMEOUT(::texts(spy).contains(QStringLiteral("TCP CONNECTED.")), 10000);
    QCOMPARE(::texts(spy), texts);
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
    // An attempt under way is kept, so the peer sees one connection. In the other three rows the
    // first link has been made already and the call opens a second.
    const int expectedLinks
        = state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState
        ? 1
        : 2;
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), expectedLinks, 10000);
}

// failure selects the branch in the test, and text is the status text to wait for. The two USB
// patterns are open at the end, so the rest of the system's error text does not matter.
void tst_Connection::linkFailureIsLogged_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    // The warning, with %1 the address ("127.0.0.1:port" or the USB path).
    QTest::addColumn<QString>("warning");

    QTest::newRow("TCP refused") << "refused"
                                 << "TCP DISCONNECTED."
                                 << "^ZelCommonInterface::connect_tcp: %1: Connection refused$";
    QTest::newRow("TCP closed by the machine")
        << "dropped"
        << "TCP DISCONNECTED."
        << "^ZelCommonInterface: TCP link %1 dropped: The remote host closed the connection$";
    QTest::newRow("USB path missing") << "missing"
                                      << "USB ERROR."
                                      << "^UsbOperate::usbConnect: cannot open %1: No such file";
    QTest::newRow("USB device gone") << "unplugged"
                                     << "USB DISCONNECTED."
                                     << "^UsbOperate::read: %1: ";
}

// A link that fails keeps its status text, and one warning tells the host log where and why.
void tst_Connection::linkFailureIsLogged()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(QString, warning);

    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    // Held by pointer so that it can be destroyed in the middle of the test, which plays the
    // unplugged device.
    QScopedPointer<ZelTest::PtyPeer> pty(new ZelTest::PtyPeer);
    QVERIFY(pty->open());
    LinkDevice device;
    // Each row gets the TCP address. Where a USB path is set as well, USB is the one used, see
    // usbWinsOverTcp().
    addressTo(&device, peer);
    QString address = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    if (failure == QLatin1String("refused")) {
        // The listener ends with this block. When the device connects later, nothing listens on
        // the port and the attempt is refused.
        QTcpServer closed; // a port that was just free
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        device.property_ptr("TCP_PORT")->setValue(int(closed.serverPort()));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    } else if (failure == QLatin1String("missing")) {
        address = QStringLiteral("/nonexistent/usb/lp0");
        device.setUSBPath(address);
    } else if (failure == QLatin1String("unplugged")) {
        address = pty->path();
        device.setUSBPath(address);
    }
    // The address is escaped because its dots would otherwise match other characters. The test
    // also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(warning.arg(QRegularExpression::escape(address))));
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    QVERIFY(device.connectDevice());
    // These two failures need a link that can be lost; the other two happen during the attempt
    // itself.
    if (failure == QLatin1String("dropped") || failure == QLatin1String("unplugged")) {
        QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
        if (failure == QLatin1String("dropped")) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.hasLink(), 10000);
            peer.drop();
        } else {
            // Destroying the peer takes the terminal away under the open link.
            pty.reset();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(texts(spy).contains(text), 10000);
    QCOMPARE(texts(spy).last(), text);
}

void tst_Connection::machineThatStopsReading_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("readsAgain");
    QTest::newRow("TCP, silent and not reading") << false << false;
    QTest::newRow("TCP, slow but reading") << false << true;
    QTest::newRow("USB, silent and not reading") << true << false;
    QTest::newRow("USB, slow but reading") << true << true;
}

// While bytes are queued, giving up the link takes two things: nothing heard from the machine for
// 30 s and none of the queued bytes taken for 30 s. A machine that is slow but still reads has to
// keep its link.
void tst_Connection::machineThatStopsReading()
{
    QFETCH(bool, usb);
    QFETCH(bool, readsAgain);
    ZelTest::FakePeer tcpPeer;
    ZelTest::PtyPeer ptyPeer;
    LinkDevice device;
    if (usb) {
        QVERIFY(ptyPeer.open());
        ZelTest::addLinkRecords(&device);
        device.setUSBPath(ptyPeer.path());
        QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
    } else {
        QVERIFY(tcpPeer.listen());
        addressTo(&device, tcpPeer);
    }
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(usb || tcpPeer.hasLink(), 10000);
    device.deviceTimer().stop();
    // Both peers are told, whichever of them is in use; the other one has no link in this row.
    tcpPeer.setReading(false);
    ptyPeer.setReading(false);
    const auto queued = [&] { return device.queuedBytes(); };

    // Far more than the kernel buffers (loopback's grow to several MiB each way), so a
    // machine that reads for a moment can never take it all; the rest waits here.
    const QByteArray job = ZelTest::frame("PLT;" + QByteArray(32 * 1024 * 1024, 'P') + ';');
    device.sendCMD(job);
    // Waits until a part of the job has gone into the kernel's buffers. With the peer not reading,
    // the rest then stands still.
    QTRY_VERIFY_WITH_TIMEOUT(queued() < job.size(), 10000);
    // Makes the sending side look as if no byte had been taken for 31 s, just past the limit.
    device.sendWatch()->age(31);
    // Frames queued behind the stalled job prove nothing about the machine.
    device.sendCMD(ZelTest::frame("CMD;GET1;"));
    if (readsAgain) {
        // The machine takes some bytes, then pauses again with plenty still waiting.
        bool took = false;
        const auto pause = [&] {
            took = true;
            tcpPeer.setReading(false);
            ptyPeer.setReading(false);
        };
        // The signal that bytes have been written stops the peers again at once. That gives proof
        // of progress without letting the queue run empty.
        const QMetaObject::Connection pausing = usb
            ? connect(device.usbTransport(), &UsbOperate::writeData, this, pause)
            : connect(device.tcpSocket(), &QTcpSocket::bytesWritten, this, pause);
        tcpPeer.setReading(true);
        ptyPeer.setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(took, 10000);
        // took ends with this block and the lambda refers to it, so the connection has to be
        // removed first.
        disconnect(pausing);
        // With an empty queue there would be no stalled job left to judge.
        QVERIFY(queued() > 0);
    }

    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    if (!readsAgain) {
        // Now the receiving side is past the limit too, so both conditions for giving up the link
        // are met.
        ZelTest::ageLastTime(&device, 31);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^ZelCommonInterface::slot_device_timer: the "
                                                "machine sent nothing and took none of \\d+ "
                                                "queued bytes for 30 s"));
        if (usb)
            QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 0");
    }
    device.slot_device_timer();
    if (readsAgain) {
        QCOMPARE(texts(spy), QStringList());
        QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
        return;
    }
    // Taken down like a silent machine, and nothing is kept for it.
    QCOMPARE(texts(spy),
             (QStringList{QStringLiteral("HEARTBEAT TIMEOUT 30S."),
                          usb ? QStringLiteral("USB DISCONNECTED.")
                              : QStringLiteral("TCP DISCONNECTED.")}));
    // This goes further than the time-out in silence(): the link itself is closed, the queue is
    // emptied and the timer is stopped.
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));
    QCOMPARE(queued(), qint64(0));
    QVERIFY(!device.deviceTimer().isActive());
}

// A machine that pauses a job (an operator, a sheet change) stops reading but goes on
// reporting: it keeps its link and the rest of its job however long the pause, and what waits
// for it is only what the host handed over.
void tst_Connection::pausedMachineKeepsItsJob_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("TCP") << false;
    QTest::newRow("USB") << true;
}

// The peer stops reading after about 4 MB but goes on sending reports. Hearing from the machine
// has to keep the link alive even when no queued byte has moved for longer than 30 s.
void tst_Connection::pausedMachineKeepsItsJob()
{
    QFETCH(bool, usb);
    ZelTest::FakePeer tcpPeer;
    ZelTest::PtyPeer ptyPeer;
    LinkDevice device;
    // Points to the buffer of the peer in use, so that the checks below serve both transports.
    QByteArray *received = &tcpPeer.received;
    if (usb) {
        QVERIFY(ptyPeer.open());
        ZelTest::addLinkRecords(&device);
        device.setUSBPath(ptyPeer.path());
        QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
        received = &ptyPeer.received;
    } else {
        QVERIFY(tcpPeer.listen());
        addressTo(&device, tcpPeer);
    }
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(usb || tcpPeer.hasLink(), 10000);
    device.deviceTimer().stop();

    // The machine takes the first 4 MB of the job, then pauses.
    const int firstPart = 4 * 1000 * 1000;
    // Runs on each arrival. Bytes come in portions, so somewhat more than 4 MB may be there when
    // the reading stops.
    const auto pauseAfterFirstPart = [&] {
        if (received->size() < firstPart)
            return;
        tcpPeer.setReading(false);
        ptyPeer.setReading(false);
    };
    connect(&tcpPeer, &ZelTest::FakePeer::bytesArrived, this, pauseAfterFirstPart);
    connect(&ptyPeer, &ZelTest::PtyPeer::bytesArrived, this, pauseAfterFirstPart);
    QByteArray job = ZelTest::frame("PLT;" + QByteArray(32 * 1024 * 1024, 'P') + ';');
    // Sets a letter at each 4099th byte. 4099 is 157 * 26 + 17, so the letter moves on by 17 from
    // mark to mark (E, V, M and so on) and repeats only after 26 marks, about 106 KB. The last
    // byte, the ETX, is left alone.
    for (int i = 4; i < job.size() - 1; i += 4099)
        job[i] = char('A' + i % 26); // a slice out of order would show
    device.sendCMD(job);
    QTRY_VERIFY_WITH_TIMEOUT(received->size() >= firstPart, 30000);
    // The peers are to read again later. With the handler still connected, the next arrival would
    // stop them at once, as the 4 MB have long been reached.
    tcpPeer.disconnect(this);
    ptyPeer.disconnect(this);
    QVERIFY(device.queuedBytes() > 0);

    // 45 s of pause, a task report every 2 s, each tick as the heartbeat timer would run it.
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    // 23 ticks of 2 s add up to 46 s without progress on the sending side, past the limit of 30 s.
    // LAST_TIME stays young, because a report comes in before each tick.
    for (int second = 2; second <= 46; second += 2) {
        ZelTest::ageLastTime(&device, 2);
        const QDateTime aged = device.property_ptr("LAST_TIME")->value().toDateTime();
        const QByteArray report = ZelTest::frame(
            "CCMD;66,3,job.plt,1,0," + QByteArray::number(second) + ",0,0,0;");
        if (usb)
            ptyPeer.send(report);
        else
            tcpPeer.send(report);
        // Waits until the report has been handled, as the tick must not run before that. LAST_TIME
        // was moved 2 s back, so a value more than 1 s later than the aged one has to be a new
        // stamp.
        QTRY_VERIFY_WITH_TIMEOUT(
            device.property_ptr("LAST_TIME")->value().toDateTime() > aged.addSecs(1), 10000);
        // Ages the sending side by the same 2 s as LAST_TIME above, since no real time passes for
        // it.
        device.sendWatch()->age(2);
        device.slot_device_timer();
    }
    QCOMPARE(texts(spy), QStringList());
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
    // No heartbeat query queues behind bytes that have stood still for the silence limit, so
    // a pause however long holds only the job. (The kernel may still take some bytes early in
    // the pause, so how many ticks queued one before depends on the machine's load.)
    const QByteArray query = device.property_ptr("HEARTBEAT")->get_cmd_bytes();
    device.sendWatch()->age(31);
    const qint64 waiting = device.queuedBytes();
    device.slot_device_timer();
    // The number may fall if the kernel takes more bytes, but it must not rise: that would be a
    // query put behind the stalled job.
    QVERIFY(device.queuedBytes() <= waiting);

    tcpPeer.setReading(true);
    ptyPeer.setReading(true);
    QTRY_VERIFY_WITH_TIMEOUT(received->size() >= job.size(), 60000);
    // The job has to arrive first, whole and in order; what follows it can only be queries queued
    // during the pause.
    QVERIFY(received->left(job.size()) == job);
    const QByteArray queries = received->mid(job.size());
    // The rest must be whole copies of the query, with no partial frame among them.
    QCOMPARE(queries.size() % query.size(), 0);
    QCOMPARE(queries, query.repeated(queries.size() / query.size()));
    // At most one query for each of the 23 ticks in the loop; the tick made after 31 s without
    // progress must not have added one.
    QVERIFY(queries.size() / query.size() <= 23);
    QCOMPARE(texts(spy), QStringList());
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
    QVERIFY(usb || tcpPeer.hasLink());
}

// The link falls while most of a long job still waits to be handed to it: nothing of it is
// kept, so the next link carries only what is sent on it; and a host that deletes the device
// object on the link's loss leaves nothing behind that runs later.
void tst_Connection::linkLostMidJob_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("hostDeletes");
    for (bool usb : {false, true}) {
        const char *transport = usb ? "USB" : "TCP";
        QTest::addRow("%s, linked again", transport) << usb << false;
        QTest::addRow("%s, host deletes the device object", transport) << usb << true;
    }
}

void tst_Connection::linkLostMidJob()
{
    QFETCH(bool, usb);
    QFETCH(bool, hostDeletes);
    ZelTest::FakePeer tcpPeer;
    // A plain pointer, as the test deletes this peer to break the USB link and then sets it to
    // null.
    auto *ptyPeer = new ZelTest::PtyPeer;
    // The QPointer turns null when the device object is deleted, which the message handler below
    // may do. The test waits for that, and the clean-up then deletes a null pointer, which does
    // nothing.
    QPointer<LinkDevice> device = new LinkDevice;
    const auto cleanup = qScopeGuard([&] {
        delete device;
        delete ptyPeer;
    });
    // A failed check inside the lambda returns from the lambda alone, so the callers ask
    // currentTestFailed() afterwards. The timer is stopped to keep heartbeat queries out of the
    // bytes that are compared.
    const auto linkUp = [&] {
        if (usb)
            QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
        QVERIFY(device->connectDevice());
        QTRY_COMPARE_WITH_TIMEOUT(status(device), int(ZelDeviceInterface::Working), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(usb || tcpPeer.hasLink(), 10000);
        device->deviceTimer().stop();
    };
    if (usb) {
        QVERIFY(ptyPeer->open());
        ZelTest::addLinkRecords(device);
        device->setUSBPath(ptyPeer->path());
    } else {
        QVERIFY(tcpPeer.listen());
        addressTo(device, tcpPeer);
    }
    linkUp();
    if (QTest::currentTestFailed())
        return;
    tcpPeer.setReading(false);
    ptyPeer->setReading(false);
    const QByteArray job = ZelTest::frame("PLT;" + QByteArray(8 * 1024 * 1024, 'P') + ';');
    device->sendCMD(job);
    device->sendCMD(ZelTest::frame("CMD;GET1;"));
    // More than half of the job must still wait here, or the loss would not fall into the middle
    // of it.
    QVERIFY(device->queuedBytes() > job.size() / 2);

    // The handler may delete the device from within the device's own signal, while the code that
    // emitted it is still on the stack. That code must not touch the object once the signal
    // returns.
    connect(device, &ZelDeviceInterface::message, this,
            [&](ZelDeviceInterface::ZelDeviceMessage, const QString &text) {
                if (hostDeletes && text.endsWith(QLatin1String("DISCONNECTED.")))
                    delete device;
            });
    if (usb)
        QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 0");
    if (usb) {
        delete ptyPeer;
        // Without this the clean-up would delete the peer a second time.
        ptyPeer = nullptr;
    } else {
        tcpPeer.drop();
    }
    if (hostDeletes) {
        QTRY_VERIFY_WITH_TIMEOUT(device.isNull(), 10000);
        // Whatever the device object had armed would run now.
        QCoreApplication::processEvents();
        // A second pass also runs what the first one may have queued.
        QCoreApplication::processEvents();
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(status(device), int(ZelDeviceInterface::DisConnected), 10000);
    QCOMPARE(device->queuedBytes(), qint64(0));

    tcpPeer.setReading(true);
    ZelTest::PtyPeer secondPty;
    QByteArray *received = &tcpPeer.received;
    if (usb) {
        // The first peer is gone together with its path, so USB needs a new one. TCP connects to
        // the same listener again.
        QVERIFY(secondPty.open());
        device->setUSBPath(secondPty.path());
        received = &secondPty.received;
    }
    linkUp();
    if (QTest::currentTestFailed())
        return;
    // Bytes of the first link may have arrived in the meantime; from here on just the second link
    // counts.
    received->clear();
    const QByteArray read = ZelTest::frame("CMD;GET2;");
    device->sendCMD(read);
    // The comparison is exact: a remainder of the job, or the GET1 frame queued behind it, would
    // show next to this frame.
    QTRY_COMPARE_WITH_TIMEOUT(*received, read, 10000);
}

// The peer ends the link first, and then STATUS is set back to Working by hand. sendCMD() thus
// passes its check of the records and meets a socket that is no longer connected.
void tst_Connection::failedTcpWriteTakesLinkDown()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QVERIFY(device.connectDevice());
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasLink(), 10000);
    peer.drop();
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::DisConnected), 10000);

    // A host that claims the link is up itself: the write fails and is reported as the link's
    // loss, not swallowed.
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Working));
    QSignalSpy spy(&device, &ZelDeviceInterface::message);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^ZelCommonInterface::send_cmd: cannot write to "
                                            "127\\.0\\.0\\.1:\\d+: "));
    device.sendCMD(ZelTest::frame("CMD;GET1;"));
    // Checked without waiting, since the loss is to be reported before sendCMD() returns.
    QCOMPARE(texts(spy), QStringList{QStringLiteral("TCP DISCONNECTED.")});
    QCOMPARE(status(&device), int(ZelDeviceInterface::DisConnected));
}

// The same situation over USB: the transport is closed directly, which reports status 0, and then
// STATUS is set back to Working by hand.
void tst_Connection::refusedUsbWriteDropsTheRest()
{
    ZelTest::PtyPeer peer;
    QVERIFY(peer.open());
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.setUSBPath(peer.path());
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 1");
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    QTest::ignoreMessage(QtDebugMsg, "ZelCommonInterface::slot_usb_status 0");
    device.usbTransport()->usbDisconnect();

    // A host that claims the link is up itself: a long job is refused once, not slice by
    // slice, and nothing of it waits.
    device.property_ptr("STATUS")->setValue(int(ZelDeviceInterface::Working));
    ZelCloudTest::LogCapture log;
    device.sendCMD(ZelTest::frame("PLT;" + QByteArray(2 * 1024 * 1024, 'P') + ';'));
    // One line in the log means that the remainder of the job was dropped after the first refusal
    // instead of being offered again.
    QCOMPARE(log.linesStartingWith(QStringLiteral("UsbOperate::send:")).size(), 1);
    QCOMPARE(device.queuedBytes(), qint64(0));
}

void tst_Connection::teardownReportsNothing()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    // Created with new, so that the test decides the moment of destruction, while the link is
    // still up.
    auto *device = new LinkDevice;
    addressTo(device, peer);
    QVERIFY(device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(device), int(ZelDeviceInterface::Working), 10000);

    // A host that reconnects whenever the link drops must not be called back while the
    // device object is being destroyed.
    QStringList during;
    connect(device, &ZelDeviceInterface::message, this,
            [&](ZelDeviceInterface::ZelDeviceMessage, const QString &text) {
                during << text;
                // If a message got out during the delete below, this would call into an object
                // whose destructor is already running.
                device->connectDevice();
            });
    delete device;
    QCOMPARE(during, QStringList());
}

// Zero is a valid heartbeat and does not switch the timer off: with an interval of 0 it fires
// whenever the event loop has nothing else to do.
void tst_Connection::heartbeatTimer_data()
{
    QTest::addColumn<int>("heartbeat");
    QTest::addColumn<int>("interval");
    QTest::newRow("default 2 s") << 2 << 2000;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("7 s") << 7 << 7000;
}

void tst_Connection::heartbeatTimer()
{
    QFETCH(int, heartbeat);
    QFETCH(int, interval);
    LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.property_ptr("HEARTBEAT")->setValue(heartbeat);
    // The slot is driven directly, without a socket. Link-up alone starts the timer, with
    // HEARTBEAT times 1000 as its interval, and link-down stops it.
    device.slot_tcp_socket_state(QAbstractSocket::ConnectedState);
    QVERIFY(device.deviceTimer().isActive());
    QCOMPARE(device.deviceTimer().interval(), interval);
    QVERIFY(!device.deviceTimer().isSingleShot());
    device.slot_tcp_socket_state(QAbstractSocket::UnconnectedState);
    QVERIFY(!device.deviceTimer().isActive());
}

// Without a HEARTBEAT record there is no interval to use, so switching on starts nothing and must
// not fail either. With the record, 3 s give 3000 ms.
void tst_Connection::heartbeatSwitch()
{
    LinkDevice device;
    device.heartbeat_switch(true);
    QVERIFY(!device.deviceTimer().isActive());

    ZelTest::addLinkRecords(&device);
    device.property_ptr("HEARTBEAT")->setValue(3);
    device.heartbeat_switch(true);
    QVERIFY(device.deviceTimer().isActive());
    QCOMPARE(device.deviceTimer().interval(), 3000);
    device.heartbeat_switch(false);
    QVERIFY(!device.deviceTimer().isActive());
}

void tst_Connection::heartbeatQueryReachesMachine()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    // An interval of 0 makes the ticks follow each other at once, so two queries arrive without
    // waiting for seconds.
    device.property_ptr("HEARTBEAT")->setValue(0);
    QVERIFY(device.connectDevice());
    const QByteArray query = ZelTest::frame("CCMD;1010;");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.size() >= 2 * query.size(), 10000);
    QCOMPARE(peer.received.left(2 * query.size()), query + query);

    // A record given other parameters or another code, or replaced, is asked with its own
    // query from the next tick.
    // (Queries of earlier ticks may still be on their way: they arrive first.)
    device.deviceTimer().stop();
    ZelDeviceProperty *heartbeat = device.property_ptr("HEARTBEAT");
    // init() changes the registered object in place: the pointer stays the same while the query
    // becomes "CCMD;1010,7;". A prepared query that was renewed only for another pointer would
    // miss this.
    heartbeat->init(0, QString(), QString(), 1010, 1010, 1, ZelDeviceInterface::CCMD,
                    QStringList{QStringLiteral("7")});
    device.slot_device_timer();
    const QByteArray withParam = ZelTest::frame("CCMD;1010,7;");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(withParam), 10000);
    heartbeat->init(0, QString(), QString(), 1011, 1011, 1, ZelDeviceInterface::CCMD,
                    QStringList{QStringLiteral("7")});
    device.slot_device_timer();
    // The new query has to come directly after the previous one, so the single tick has sent a
    // single query, with the new code 1011.
    const QByteArray changed = withParam + ZelTest::frame("CCMD;1011,7;");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(changed), 10000);
    auto *replacement = new ZelDeviceProperty();
    replacement->init(0, QString(), QString(), 1012, 1012, 1, ZelDeviceInterface::CCMD,
                      QStringList());
    // This time the object itself is another one. A pointer kept from before would go on asking
    // with 1011.
    ZelRegistry::replaceProperty(&device, "HEARTBEAT", replacement);
    device.slot_device_timer();
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(changed + ZelTest::frame("CCMD;1012;")),
                             10000);
}

// The query is prepared when the link comes up; a record changed before the first tick is asked
// with its own query all the same.
void tst_Connection::firstQueryIsOfTheRecordAsItIsThen()
{
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    // Stopped right after link-up, before its first tick, so no query has left yet.
    device.deviceTimer().stop();
    device.property_ptr("HEARTBEAT")
        ->init(2, QString(), QString(), 1011, 1011, 1, ZelDeviceInterface::CCMD,
               QStringList{QStringLiteral("7")});
    device.slot_device_timer();
    const QByteArray query = ZelTest::frame("CCMD;1011,7;");
    // Size and content are both checked: if the query prepared at link-up, "CCMD;1010;", had gone
    // out as well or instead, the peer would hold more or other bytes.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received.size(), query.size(), 10000);
    QCOMPARE(peer.received, query);
}

namespace {

// A device object linked to peer, with a heartbeat answered, so every record the link reads
// on each tick, reply and frame sent has been read at least once.
bool linkAndBeat(LinkDevice &device, ZelTest::FakePeer &peer)
{
    addressTo(&device, peer);
    if (!device.connectDevice())
        return false;
    if (!QTest::qWaitFor([&] { return status(&device) == ZelDeviceInterface::Working; }, 10000))
        return false;
    device.deviceTimer().stop();
    device.slot_device_timer();
    const QByteArray query = ZelTest::frame("CCMD;1010;");
    if (!QTest::qWaitFor([&] { return peer.received.endsWith(query); }, 10000))
        return false;
    // Created before the reply is sent, so that the signal cannot be missed.
    QSignalSpy read(device.tcpSocket(), &QTcpSocket::readyRead);
    peer.send(ZelTest::frame("CCMD;1010,1;"));
    return read.wait(10000);
}

// Registers a record of value under key in place of the one there, or with an invalid value
// removes the record.
void swapRecord(LinkDevice &device, const char *key, const QVariant &value)
{
    if (!value.isValid()) {
        ZelTest::removeRecord(&device, key);
        return;
    }
    auto *replacement = new ZelDeviceProperty();
    // With type UnCMD and the codes 0 the new record carries a value and yields no frame of its
    // own.
    replacement->init(value, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD,
                      QStringList());
    ZelRegistry::replaceProperty(&device, key, replacement);
}

} // namespace

// The gate of every frame reads "STATUS" and "CONNECT_MODE" as registered now, after either
// was replaced or removed, however often they were read before.
void tst_Connection::framesFollowTheRecordsNowRegistered_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("sent");
    // An invalid QVariant tells swapRecord() to remove the record.
    const QVariant removed;
    QTest::newRow("STATUS replaced, working")
        << QByteArray("STATUS") << QVariant(int(ZelDeviceInterface::Working)) << true;
    QTest::newRow("STATUS replaced, disconnected")
        << QByteArray("STATUS") << QVariant(int(ZelDeviceInterface::DisConnected)) << false;
    // A missing record closes the gate just as a wrong value does.
    QTest::newRow("STATUS removed") << QByteArray("STATUS") << removed << false;
    QTest::newRow("CONNECT_MODE replaced, TCP")
        << QByteArray("CONNECT_MODE") << QVariant(QStringLiteral("TCP")) << true;
    // The TCP socket is still connected in this row, yet a mode of USB must keep the frame away
    // from it.
    QTest::newRow("CONNECT_MODE replaced, USB")
        << QByteArray("CONNECT_MODE") << QVariant(QStringLiteral("USB")) << false;
    QTest::newRow("CONNECT_MODE removed") << QByteArray("CONNECT_MODE") << removed << false;
}

// linkAndBeat() has made the device read both records before one of them is swapped, so a value or
// pointer kept from then would give the old answer.
void tst_Connection::framesFollowTheRecordsNowRegistered()
{
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(bool, sent);
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    QVERIFY(linkAndBeat(device, peer));
    swapRecord(device, key.constData(), value);

    // A frame the gate lets through waits in the socket until the loop turns.
    const QByteArray read = ZelTest::frame("CMD;GET1;");
    device.sendCMD(read);
    QCOMPARE(device.tcpSocket()->bytesToWrite() > 0, sent);
    if (sent)
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(read), 10000);
}

// Each reply stamps the "LAST_TIME" registered now, and the silence check reads that one.
void tst_Connection::stampFollowsTheRecordNowRegistered_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced") << true;
    QTest::newRow("removed") << false;
}

void tst_Connection::stampFollowsTheRecordNowRegistered()
{
    QFETCH(bool, replaced);
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    QVERIFY(linkAndBeat(device, peer));
    // An hour back, so the tick below would time out unless the reply has stamped this new record.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    swapRecord(device, "LAST_TIME", replaced ? QVariant(longAgo) : QVariant());

    QSignalSpy messages(&device, &ZelDeviceInterface::message);
    QSignalSpy read(device.tcpSocket(), &QTcpSocket::readyRead);
    peer.send(ZelTest::frame("CCMD;1010,1;"));
    QVERIFY(read.wait(10000));
    if (replaced) {
        const QDateTime stamped = device.property_ptr("LAST_TIME")->value().toDateTime();
        // Allows a few seconds between the stamp and the check; the old value would be off by
        // 3600.
        QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) <= 5);
    }
    // Not silent either way: the next tick asks again and reports nothing.
    const QByteArray twoQueries = ZelTest::frame("CCMD;1010;") + ZelTest::frame("CCMD;1010;");
    // The first query came from linkAndBeat(), and this tick has to add the second. With LAST_TIME
    // removed there is no record to go by, and the device must use its own clock, the one
    // silence() ages separately.
    device.slot_device_timer();
    QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith(twoQueries), 10000);
    QCOMPARE(texts(messages), QStringList());
    QCOMPARE(status(&device), int(ZelDeviceInterface::Working));
}

// The records a reply is dispatched to are found whether they were registered before the link
// came up or after, before the first reply.
void tst_Connection::replyFindsRecordsRegisteredAroundLinkUp_data()
{
    QTest::addColumn<bool>("afterLinkUp");
    QTest::newRow("registered before") << false;
    QTest::newRow("registered after") << true;
}

void tst_Connection::replyFindsRecordsRegisteredAroundLinkUp()
{
    QFETCH(bool, afterLinkUp);
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    const auto addSpeed = [&] {
        // 9138 is the read code, which the reply below names; 9139 is the one for writing.
        return ZelTest::addRecord(&device, "SPEED_READ", 0, 9138, 9139, 1,
                                  ZelDeviceInterface::CMD);
    };
    ZelDeviceProperty *speed = afterLinkUp ? nullptr : addSpeed();
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    // A list of records made at link-up and not renewed would lack this one, and the reply would
    // find nothing to fill.
    if (afterLinkUp)
        speed = addSpeed();
    QSignalSpy read(device.tcpSocket(), &QTcpSocket::readyRead);
    peer.send(ZelTest::frame("CMD;GET9138:300;"));
    QVERIFY(read.wait(10000));
    QCOMPARE(speed->value().toString(), QStringLiteral("300"));
}

// The socket is handed a frame while it holds less than a slice; the rest waits in the queue,
// in order, until the machine takes bytes.
void tst_Connection::socketHoldsAboutASlice_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<qint64>("socketHolds");
    const int slice = ZelOutbox::SliceBytes;
    QTest::newRow("two small frames") << 100 << 15 << qint64(115);
    QTest::newRow("a frame short of a slice, then one") << slice - 1 << 15 << qint64(slice + 14);
    QTest::newRow("a whole slice, then a frame") << slice << 15 << qint64(slice);
    QTest::newRow("more than a slice, then a frame") << slice + 1 << 15 << qint64(slice);
}

void tst_Connection::socketHoldsAboutASlice()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(qint64, socketHolds);
    ZelTest::FakePeer peer;
    QVERIFY(peer.listen());
    LinkDevice device;
    addressTo(&device, peer);
    QVERIFY(device.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(status(&device), int(ZelDeviceInterface::Working), 10000);
    device.deviceTimer().stop();

    // Runs of one letter are enough, as sendCMD() takes the bytes as they are, and the two letters
    // make the order visible at the peer.
    const QByteArray one(first, 'a');
    const QByteArray two(second, 'b');
    device.sendCMD(one);
    device.sendCMD(two);
    // Read before the event loop turns, while no byte has left the socket yet.
    QCOMPARE(device.tcpSocket()->bytesToWrite(), socketHolds);
    // queuedBytes() counts what the socket still holds as well as what waits behind it, so the sum
    // does not depend on how the bytes were divided.
    QCOMPARE(device.queuedBytes(), qint64(first + second));
    QTRY_COMPARE_WITH_TIMEOUT(peer.received.size(), first + second, 10000);
    // Whatever was held back must follow in order, with nothing lost or repeated where a frame was
    // split.
    QCOMPARE(peer.received, one + two);
}

QTEST_MAIN(tst_Connection)
#include "tst_connection.moc"
