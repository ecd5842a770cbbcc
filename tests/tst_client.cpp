// SPDX-License-Identifier: LGPL-3.0-or-later
// The client layer against the simulated machine over TCP and over a pseudo-terminal: the link
// state and its errors, reads and verified writes under the machine's faults, jobs with pause,
// stop and a busy machine, and the frame tap.
#include "cloudfixture.h"
#include "deviceobserver_p.h"
#include "frame_p.h"
#include "linkfixture.h"
#include "loopbackfilter.h"
#include "registry_p.h"
#include "simfixture.h"
#include "testhooks_p.h"
#include "testsupport.h"

#include <machinesimulator.h>

#include <ZelDevice/zelcloudregistration.h>
#include <ZelDevice/zeldeviceclient.h>
#include <ZelDevice/zeldevicejob.h>
#include <ZelDevice/zelframetap.h>
#include <ZelDevice/zelreadreply.h>
#include <ZelDevice/zelwritereply.h>

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using Client = ZelDeviceClient;
using Reply = ZelDeviceReply;
using Job = ZelDeviceJob;

// QTest::addColumn and QFETCH carry the faults through Qt's metatype system, which knows a custom
// type only once it is declared; the macro has to stand at global scope, ahead of the first use in
// a data function.
Q_DECLARE_METATYPE(ZelSim::MachineFaults)

namespace {

// Milliseconds, and an upper bound, not a delay: the waits return as soon as their condition
// holds, so a generous value costs time only when a test fails.
constexpr int Patience = 20000;

// A device object of the plugin, the simulated machine it talks to, and a client on both.
struct Bench
{
    // The client is built on the device object of the simulation, so both ends of the link live in
    // this process and share one event loop; a test has to let that loop run before anything
    // arrives.
    explicit Bench(const QString &transport, const QString &model = QStringLiteral("kt9000view"))
        : sim(transport, model), client(sim.device())
    {
        // Replies wait as long as the tests do, so a slow run is not mistaken for a machine that
        // gave no answer. Tests about time-outs set a shorter value themselves.
        client.setReplyTimeout(Patience);
    }
    // Starts an attempt on the transport the simulation was built for and runs the event loop
    // until the client is connected. Returns false when the simulation did not come up, the
    // attempt could not be started or the link was not there within Patience. Tests call it again
    // after a lost or ended link to check that the same client recovers.
    bool connect()
    {
        if (!sim.isValid())
            return false;
        // The boolean from the client says that an attempt began; the link itself comes up later,
        // which is why the state is waited for below.
        const bool started = sim.isTcp()
            ? client.connectToTcp(QStringLiteral("127.0.0.1"), sim.machine()->tcpPort())
            : client.connectToUsb(usbPath());
        return started
            && QTest::qWaitFor([this] { return client.state() == Client::ConnectedState; },
                               Patience);
    }
    // The path of the pseudo-terminal is taken from the device object's USB record, where the
    // simulation has it. Without such a record the path is empty.
    QString usbPath() const
    {
        ZelDeviceProperty *usb = sim.record("USB");
        return usb ? usb->value().toString() : QString();
    }
    // The order of these two members matters: members are built in the order of declaration and
    // destroyed in reverse, so the device object exists before the client takes it and outlives
    // the client.
    ZelTest::SimFixture sim;
    Client client;
};

// Runs the event loop until the reply is finished or Patience is over; false means the latter. The
// reply must not be deleted meanwhile, as the lambda keeps a bare pointer to it.
bool waitFinished(ZelDeviceReply *reply)
{
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, Patience);
}

// A spy holds one argument list for each emission, and the new state is the first argument. The
// result is therefore the history of states in order, which shows a step that a look at the
// current state would miss.
QList<Client::State> states(const QSignalSpy &spy)
{
    QList<Client::State> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).value<Client::State>());
    return result;
}

// The rows shared by the tests that differ in nothing but the transport. The row shown as "usb"
// passes "pty", since a pseudo-terminal stands in for the USB device node.
void transports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("usb") << QStringLiteral("pty");
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name without the ending, which then runs once for each row and
// takes its columns with QFETCH. The tests build their own device object and client, so no link or
// setting is carried from one row to the next.
class tst_Client : public QObject
{
    Q_OBJECT

private slots:
    void linkComesUpAndGoesDown_data() { transports(); }
    void linkComesUpAndGoesDown();
    void machineClosingTheLinkIsAnError_data() { transports(); }
    void machineClosingTheLinkIsAnError();
    void usbLinkLossIsToldAtOnce();
    void silentMachine_data() { transports(); }
    void silentMachine();
    void stalledMachine_data() { transports(); }
    void stalledMachine();
    void tcpAttemptErrors_data();
    void tcpAttemptErrors();
    void usbErrorAndRecovery();
    void switchingUsbToTcp();

    void readsUnderFaults_data();
    void readsUnderFaults();
    void readsThatCannotHappen_data();
    void readsThatCannotHappen();
    void howKeysAreReadAndWritten_data();
    void howKeysAreReadAndWritten();
    void registryChangeIsSeen();
    void readTimesOutAndFollowsTheLink_data() { transports(); }
    void readTimesOutAndFollowsTheLink();
    void clientGoesWithRepliesOpen();

    void writeOutcomes_data();
    void writeOutcomes();
    void keptValueIsDifferentEveryTime_data() { transports(); }
    void keptValueIsDifferentEveryTime();
    void writeChecksComeFirst_data();
    void writeChecksComeFirst();
    void groupMemberWrites_data();
    void groupMemberWrites();
    void groupAnsweredWithoutItsValues();
    void writeEndingEarly_data();
    void writeEndingEarly();

    void jobRunsToTheEnd_data() { transports(); }
    void jobRunsToTheEnd();
    void longPauseIsNoFailure_data() { transports(); }
    void longPauseIsNoFailure();
    void stoppedJob();
    void busyMachineRepeatingItsReport();
    void jobOfAnotherHostTakesOver_data();
    void jobOfAnotherHostTakesOver();
    void jobFailsWithTheLink();

    void tapSeesFramesBothWays_data() { transports(); }
    void tapSeesFramesBothWays();

    void cloudRegistrationOutcome_data();
    void cloudRegistrationOutcome();
};

// A link that is ended on request passes through exactly three states and leaves no error behind.
void tst_Client::linkComesUpAndGoesDown()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.sim.isValid());
    // The spy has to be there before the attempt starts, or the change to ConnectingState would be
    // missed.
    QSignalSpy spy(&bench.client, &Client::stateChanged);
    QVERIFY(spy.isValid());
    QVERIFY(bench.connect());
    bench.client.disconnectFromDevice();
    // Compared right after disconnectFromDevice() without running the event loop, so the change to
    // UnconnectedState has to be told within that call.
    QCOMPARE(states(spy),
             (QList<Client::State>{Client::ConnectingState, Client::ConnectedState,
                                   Client::UnconnectedState}));
    QCOMPARE(bench.client.error(), Client::NoError);
    QVERIFY(bench.client.errorString().isEmpty());
    // And up again on the same transport.
    QVERIFY(bench.connect());
}

// The same loss of the link as after disconnectFromDevice(), but begun by the machine: the client
// ends in ErrorState with a cause instead of UnconnectedState without one.
void tst_Client::machineClosingTheLinkIsAnError()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.connect());
    QSignalSpy errors(&bench.client, &Client::errorOccurred);
    bench.sim.machine()->dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), Client::ErrorState, Patience);
    QCOMPARE(bench.client.error(), Client::ConnectionClosedError);
    // One loss gives one signal, however many parts of the device object notice it.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(bench.client.errorString().contains(QLatin1String("closed the link")),
             qPrintable(bench.client.errorString()));
}

// The loss of a USB link is told in the pass that brought it, with its cause.
void tst_Client::usbLinkLossIsToldAtOnce()
{
    Bench bench(QStringLiteral("pty"));
    QVERIFY(bench.connect());
    // The state is recorded inside the slot, not after the wait. A client that learned of the loss
    // later, from a timer for instance, would be in ErrorState by the end of the wait as well, and
    // the test could not tell the difference.
    bool told = false;
    Client::State stateWhenTold = Client::ConnectedState;
    // Directly connected slots run in the order in which they were connected. This one is added
    // once the link is up, so it runs after the slots that were there before and sees what they
    // made of the message.
    QObject::connect(bench.sim.device(), &ZelDeviceInterface::message, &bench.client,
                     [&](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                         if (kind == ZelDeviceInterface::DevStatus
                             && text == QLatin1String("USB DISCONNECTED.")) {
                             told = true;
                             stateWhenTold = bench.client.state();
                         }
                     });
    bench.sim.machine()->dropLinks();
    QTRY_VERIFY_WITH_TIMEOUT(told, Patience);
    QCOMPARE(stateWhenTold, Client::ErrorState);
    QCOMPARE(bench.client.error(), Client::ConnectionClosedError);
}

// Silence is kept apart from a broken link: the client goes to SilentState, not ErrorState, and
// the same client can be connected again afterwards. Moving the time of the last arrival back
// saves the test a real minute.
void tst_Client::silentMachine()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    // The heartbeat is switched on before the link comes up, so that the device object expects to
    // hear from the machine regularly.
    bench.sim.record("HEARTBEAT")->setValue(1);
    QVERIFY(bench.connect());
    // Nothing arrived for a minute, as far as the device object can tell.
    ZelTest::ageLastTime(bench.sim.device(), 60);
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), Client::SilentState, Patience);
    QCOMPARE(bench.client.error(), Client::SilentMachineError);
    // A new attempt brings it back.
    QVERIFY(bench.connect());
    QCOMPARE(bench.client.error(), Client::NoError);
}

// A machine can be connected and yet take no data. Plain peers replace the simulator here, as they
// can stop reading while the link stays open. The last wait uses a comma expression, so both times
// are moved into the past again at each poll, until the client reports ErrorState; doing it once
// could come too early, while the kernel's buffers were still filling.
void tst_Client::stalledMachine()
{
    QFETCH(QString, transport);
    const bool tcp = transport == QLatin1String("tcp");
    ZelTest::FakePeer tcpPeer;
    ZelTest::PtyPeer ptyPeer;
    // Declared after the peers and before the client, so that on leaving the test the client goes
    // first, then the device object, then the peers.
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    device->property_ptr("HEARTBEAT")->setValue(1);
    Client client(device.data());
    if (tcp) {
        QVERIFY(tcpPeer.listen());
        QVERIFY(client.connectToTcp(QStringLiteral("127.0.0.1"), tcpPeer.port()));
    } else {
        QVERIFY(ptyPeer.open());
        QVERIFY(client.connectToUsb(ptyPeer.path()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), Client::ConnectedState, Patience);
    // A machine that takes nothing: a job far beyond what the kernel buffers waits for it.
    tcpPeer.setReading(false);
    // Both peers are told to stop, though one of them has no link in a given row; that saves a
    // second branch on the transport.
    ptyPeer.setReading(false);
    // The payload is 16 * 1024 * 1024 = 16777216 bytes in one frame. The kernel takes in a part of
    // it and the rest stays queued on this side, which is the send wait the test is about.
    device->sendCMD(ZelTest::frame("PLT;" + QByteArray(16 * 1024 * 1024, 'P') + ';'));
    // ignoreMessage() does more than hide the text: the test fails if no matching warning comes.
    // The pattern is anchored at the start and left open at the end, so what follows in the
    // message may vary.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^ZelCommonInterface::slot_device_timer: "
                                                           "the machine sent nothing and took "
                                                           "none of")));
    // The wait and the machine's last word are moved into the past once the kernel's buffers
    // are full and nothing moves: a machine that still spoke would keep its link.
    QTRY_VERIFY_WITH_TIMEOUT((ZelDeviceObservers::ageSendWait(device.data(), 60),
                              ZelTest::ageLastTime(device.data(), 60),
                              client.state() == Client::ErrorState),
                             Patience);
    QCOMPARE(client.error(), Client::StalledMachineError);
}

// The columns listening and cut describe the port, not the client: whether something listens
// there, and whether the traffic to it is dropped. Together they give the three ways an attempt
// can fail before a link exists.
void tst_Client::tcpAttemptErrors_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<Client::Error>("error");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << false << false
                             << Client::ConnectionRefusedError;
    // The top-level domain "invalid" is reserved and never resolves, so this row needs no network
    // and cannot meet a real host.
    QTest::newRow("host not found") << QStringLiteral("no-such-cutter.invalid") << false << false
                                    << Client::HostNotFoundError;
    // With a listener behind a filter that lets nothing through, the attempt is neither accepted
    // nor refused, which leaves the connect time-out to end it.
    QTest::newRow("no answer") << QStringLiteral("127.0.0.1") << true << true
                               << Client::ConnectTimeoutError;
}

void tst_Client::tcpAttemptErrors()
{
    QFETCH(QString, host);
    QFETCH(bool, listening);
    QFETCH(bool, cut);
    QFETCH(Client::Error, error);
    ZelTest::LoopbackFilter filter;
    // Only the row that needs the filter is skipped where the system does not allow one; the other
    // two still run.
    if (cut && !filter.isReady())
        QSKIP(qPrintable(filter.whyNotReady()));
    QTcpServer server;
    // The server listens in every row, as this is how a free port number is obtained. For the
    // "refused" row it is closed again below, which leaves a port at which nobody answers.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    if (!listening)
        server.close();
    if (cut)
        QVERIFY(filter.cut(port));
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    // Shortened to 300 ms so that the "no answer" row ends well within Patience. It has to be set
    // before the attempt begins.
    ZelDeviceObservers::setConnectTimeout(device.data(), 300);
    Client client(device.data());
    QSignalSpy spy(&client, &Client::stateChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ZelCommonInterface::")));
    // True even for a host that does not exist: the call starts the attempt, and the failure is
    // told later through the state.
    QVERIFY(client.connectToTcp(host, port));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), Client::ErrorState, Patience);
    QCOMPARE(client.error(), error);
    // No UnconnectedState in between and no second attempt: the failed attempt accounts for
    // exactly these two changes.
    QCOMPARE(states(spy), (QList<Client::State>{Client::ConnectingState, Client::ErrorState}));
    QVERIFY(!client.errorString().isEmpty());
}

// A failed attempt on a USB node must not leave the device object unable to take another one.
void tst_Client::usbErrorAndRecovery()
{
    Bench bench(QStringLiteral("pty"));
    QVERIFY(bench.sim.isValid());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UsbOperate::")));
    // A path that does not exist is accepted at first, and the error arrives through the state
    // once the event loop has run.
    QVERIFY(bench.client.connectToUsb(QStringLiteral("/nonexistent/lp0")));
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), Client::ErrorState, Patience);
    QCOMPARE(bench.client.error(), Client::UsbError);
    // The right node after the wrong one: the device object takes the new attempt.
    QVERIFY(bench.sim.renewMachineEnd());
    QVERIFY(bench.connect());
    // The state alone could be wrong, so a read shows that the new link really carries frames in
    // both directions.
    ZelReadReply *reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::NoError);
}

// Moves one client from USB to TCP without a disconnect by the caller. The same simulated machine
// serves both transports, so just the link changes.
void tst_Client::switchingUsbToTcp()
{
    Bench bench(QStringLiteral("pty"));
    QVERIFY(bench.connect());
    QVERIFY(bench.sim.machine()->listenTcp());
    QSignalSpy spy(&bench.client, &Client::stateChanged);
    QVERIFY(bench.client.connectToTcp(QStringLiteral("127.0.0.1"), bench.sim.machine()->tcpPort()));
    QTRY_COMPARE_WITH_TIMEOUT(bench.client.state(), Client::ConnectedState, Patience);
    // The old link is given up before the new attempt begins. The list also guards the wait above:
    // had the client still been in the ConnectedState of the USB link, that wait would have passed
    // at once, and the three changes would be missing here.
    QCOMPARE(states(spy),
             (QList<Client::State>{Client::UnconnectedState, Client::ConnectingState,
                                   Client::ConnectedState}));
    // The device object's own record follows the switch, and not just the client's state.
    QCOMPARE(bench.sim.record("CONNECT_MODE")->value().toString(), QStringLiteral("TCP"));
    ZelReadReply *reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::NoError);
}

// Two transports with two sets of faults make four rows; the expected values are the same in all
// of them, as the faults disturb the stream but not what the machine says.
void tst_Client::readsUnderFaults_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<ZelSim::MachineFaults>("faults");
    // Frames arrive in pieces, mixed with junk and 20 ms late, so a reader that expects one whole
    // frame for each arrival would fail.
    ZelSim::MachineFaults hostile;
    hostile.splitFrames = hostile.garbage = true;
    hostile.replyDelayMs = 20;
    for (const char *transport : {"tcp", "pty"}) {
        QTest::addRow("%s, plain", transport) << QString::fromLatin1(transport)
                                              << ZelSim::MachineFaults();
        QTest::addRow("%s, split, garbage, delay", transport)
            << QString::fromLatin1(transport) << hostile;
    }
}

void tst_Client::readsUnderFaults()
{
    QFETCH(QString, transport);
    QFETCH(ZelSim::MachineFaults, faults);
    Bench bench(transport);
    QVERIFY(bench.connect());
    // Set after the link is up, so the faults apply to the reads and not to the connecting.
    bench.sim.machine()->setFaults(faults);
    // 138 is the code that reading FEED_SPEED asks for. The value is changed on the machine alone
    // and differs from the 300 it otherwise answers, so a value remembered by the host would not
    // pass.
    bench.sim.machine()->setCmdValue(138, QStringLiteral("421"));
    bench.sim.machine()->setMachineInfo({"Zel-KT9000View", "KT-77", "PCB-1", "3.0", "9.9", "157"});
    // A plain record, a member read through its command group, and a display group.
    ZelReadReply *reply = bench.client.read(
        QStringList{QStringLiteral("FEED_SPEED"), QStringLiteral("DEVICE_ID"),
                    QStringLiteral("SP1")});
    QSignalSpy finished(reply, &Reply::finished);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::NoError);
    // Three keys were asked in one reply, and it finishes once for all of them, not once for each
    // key.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(reply->value(QStringLiteral("FEED_SPEED")).toInt(), 421);
    QCOMPARE(reply->value(QStringLiteral("DEVICE_ID")).toString(), QStringLiteral("KT-77"));
    // The display group has no value of its own here: its members' values appear under the
    // members' own names.
    QVERIFY(reply->values().contains(QStringLiteral("SP1_SPEED")));
}

void tst_Client::readsThatCannotHappen_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<Reply::Error>("error");
    QTest::addColumn<Client::Readability>("readability");
    QTest::newRow("answers dropped by the protocol")
        << QStringLiteral("WORK_MODE") << true << Reply::NotReadableError << Client::NeverAnswered;
    QTest::newRow("no read command")
        << QStringLiteral("TASK_PLT") << true << Reply::NotReadableError << Client::NoReadCommand;
    QTest::newRow("unknown key") << QStringLiteral("NO_SUCH_KEY") << true
                                 << Reply::InvalidRequestError << Client::UnknownKey;
    QTest::newRow("link down") << QStringLiteral("FEED_SPEED") << false << Reply::LinkError
                               << Client::Readable;
}

// Such a read must fail on this side with a reason and without a frame to the machine.
void tst_Client::readsThatCannotHappen()
{
    QFETCH(QString, key);
    QFETCH(bool, linked);
    QFETCH(Reply::Error, error);
    QFETCH(Client::Readability, readability);
    Bench bench(QStringLiteral("tcp"));
    if (linked)
        QVERIFY(bench.connect());
    // Readability depends on what the device object has registered and not on the link: FEED_SPEED
    // is Readable in the "link down" row too, and just the read itself fails.
    QCOMPARE(bench.client.readability(key), readability);
    // Connecting may have brought frames of its own; clearing them makes the count at the end
    // speak for the read alone.
    bench.sim.machine()->clearReceivedFrames();
    ZelReadReply *reply = bench.client.read(key);
    // Finished on the next pass, so a slot connected now sees it.
    QVERIFY(!reply->isFinished());
    QSignalSpy finished(reply, &Reply::finished);
    QVERIFY(finished.wait(Patience));
    QCOMPARE(reply->error(), error);
    QVERIFY(!reply->errorString().isEmpty());
    QCOMPARE(bench.sim.machine()->receivedFrames().size(), 0);
}

// A row names a key, the records that have to be asked to read it and the record through which it
// is written. Empty readers mean that it cannot be read, an empty writer that it cannot be
// written. The two plugins show that the same kind of key can take different ways.
void tst_Client::howKeysAreReadAndWritten_data()
{
    QTest::addColumn<QByteArray>("plugin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Client::Readability>("readability");
    QTest::addColumn<QStringList>("readers");
    QTest::addColumn<QString>("writer");
    const QByteArray kt9000 = ZelTest::kt9000ViewPlugin;
    const QByteArray f437 = ZelTest::family437Plugin;
    // Takes plain C strings and puts the columns in their fixed order, so the rows below stay
    // short and cannot mix up the two names.
    auto row = [](const char *tag, const QByteArray &plugin, const char *key,
                  Client::Readability readability, const QStringList &readers, const char *writer) {
        QTest::newRow(tag) << plugin << QString::fromLatin1(key) << readability << readers
                           << QString::fromLatin1(writer);
    };
    const auto sp1 = QStringList{QStringLiteral("SP1_TOOL"), QStringLiteral("SP1_SPEED"),
                                 QStringLiteral("SP1_PRESSURE"), QStringLiteral("SP1_ANGLE")};
    row("plain record", kt9000, "FEED_SPEED", Client::Readable, {QStringLiteral("FEED_SPEED")},
        "FEED_SPEED");
    // Reading and writing go different ways here: DEVICE_ID is filled by asking for DEVICE_INFO as
    // a whole, but written by its own command.
    row("command group member, written alone", kt9000, "DEVICE_ID", Client::Readable,
        {QStringLiteral("DEVICE_INFO")}, "DEVICE_ID");
    row("command group member, read-only", kt9000, "DEVICE_MODEL", Client::Readable,
        {QStringLiteral("DEVICE_INFO")}, "");
    row("command group", kt9000, "DEVICE_INFO", Client::Readable, {QStringLiteral("DEVICE_INFO")},
        "");
    row("display group", kt9000, "SP1", Client::Readable, sp1, "");
    // Having a writer does not make a key readable. Such a key can be written, yet nothing can be
    // asked to confirm the value, as the test of the write outcomes shows.
    row("answers dropped, written without read-back", kt9000, "WORK_MODE", Client::NeverAnswered,
        {}, "WORK_MODE");
    row("task command", kt9000, "TASK_STOP", Client::NeverAnswered, {}, "TASK_STOP");
    row("written, no read command", kt9000, "TASK_PLT", Client::NoReadCommand, {}, "TASK_PLT");
    row("the device object's own", kt9000, "STATUS", Client::NoReadCommand, {}, "");
    row("unknown key", kt9000, "NO_SUCH_KEY", Client::UnknownKey, {}, "");
    row("a record's descriptor is no key", kt9000, "WIDGET", Client::UnknownKey, {}, "");
    // Unlike DEVICE_ID above, this member has no write of its own, so both directions go through
    // the group.
    row("437: member written through its group", f437, "CAMERA_OFFSET_X", Client::Readable,
        {QStringLiteral("CAMERA_OFFSET")}, "CAMERA_OFFSET");
    row("437: command group shown as a group", f437, "WORKAREA", Client::Readable,
        {QStringLiteral("WORKAREA")}, "");
    row("437: display group of own commands", f437, "SCALE", Client::Readable,
        {QStringLiteral("SCALE_X"), QStringLiteral("SCALE_Y")}, "");
    // The same key as in the rows above, answered differently: without codes on the group, reading
    // it means asking its four members one by one.
    row("437: identity group without codes", f437, "DEVICE_INFO", Client::Readable,
        {QStringLiteral("DEVICE_ID"), QStringLiteral("PCB_ID"), QStringLiteral("PCB_VERSION"),
         QStringLiteral("FIRMWARE")},
        "");
    row("437: read on its own code", f437, "WORK_MODE", Client::Readable,
        {QStringLiteral("WORK_MODE")}, "WORK_MODE");
    row("437: read-only", f437, "FIRMWARE", Client::Readable, {QStringLiteral("FIRMWARE")}, "");
    row("437: shown only", f437, "DEVICE_MODEL_NAME", Client::NoReadCommand, {}, "");
}

// Asked twice: the second answer comes from what the first one found.
void tst_Client::howKeysAreReadAndWritten()
{
    QFETCH(QByteArray, plugin);
    QFETCH(QString, key);
    QFETCH(Client::Readability, readability);
    QFETCH(QStringList, readers);
    QFETCH(QString, writer);
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice(plugin.constData()));
    QVERIFY(device);
    Client client(device.data());
    // The answers have to be equal in both passes, so that what is kept after the first question
    // is neither incomplete nor changed by asking.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(client.readability(key), readability);
        QCOMPARE(client.readersOf(key), readers);
        QCOMPARE(client.writerOf(key), writer);
    }
}

// A record registered, replaced or removed after the client first answered changes its
// answers at once, for every client of the device object.
void tst_Client::registryChangeIsSeen()
{
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
    QVERIFY(device);
    Client client(device.data());
    // This name begins without any command, so whatever becomes possible below is due to the group
    // registered for it.
    const QString name = QStringLiteral("DEVICE_MODEL_NAME");
    QCOMPARE(client.readability(name), Client::NoReadCommand);
    QCOMPARE(client.readability(QStringLiteral("FEED_SPEED")), Client::Readable);

    // A command group that reads and writes the name.
    auto *group = new ZelDeviceProperty();
    // The nonzero codes are what make the group readable and writable; the record further down is
    // given zeros and is shown only.
    group->init(QStringList{name}, QString(), QString(), 90, 91, 1, ZelDeviceInterface::CCMD,
                QStringList());
    ZelRegistry::registerProperty(device.data(), "NAME_GROUP", group);
    // The name itself was not touched. It becomes readable because a group lists it as a member,
    // and both directions lead to that group.
    QCOMPARE(client.readability(name), Client::Readable);
    QCOMPARE(client.readersOf(name), QStringList{QStringLiteral("NAME_GROUP")});
    QCOMPARE(client.writerOf(name), QStringLiteral("NAME_GROUP"));

    // A record without codes in place of one that had them.
    auto *shownOnly = new ZelDeviceProperty();
    shownOnly->init(300u, QString(), QString(), 0, 0, 0, ZelDeviceInterface::UnCMD, QStringList());
    // Here a key loses abilities it had. An answer kept from the question at the start would still
    // say Readable, so the replacement has to discard it.
    ZelRegistry::replaceProperty(device.data(), "FEED_SPEED", shownOnly);
    QCOMPARE(client.readability(QStringLiteral("FEED_SPEED")), Client::NoReadCommand);
    QCOMPARE(client.writerOf(QStringLiteral("FEED_SPEED")), QString());

    // The group removed: the name is shown only again.
    device->setProperty("NAME_GROUP", QVariant());
    // Setting an invalid QVariant removes a dynamic property, so the group is already out of the
    // device object when it is deleted. In the other order the device object would hold a pointer
    // to a deleted record for a while.
    delete group;
    QCOMPARE(client.readability(QStringLiteral("NAME_GROUP")), Client::UnknownKey);
    QCOMPARE(client.readability(name), Client::NoReadCommand);
    QCOMPARE(client.readersOf(name), QStringList());

    // The clients of a device object share what it found, and none keeps it beyond the
    // device object.
    QScopedPointer<Client> second(new Client(device.data()));
    QCOMPARE(second->readability(QStringLiteral("FEED_SPEED")), Client::NoReadCommand);
    // One of two clients goes; what they share must stay usable for the other.
    second.reset();
    QCOMPARE(client.readability(QStringLiteral("FEED_SPEED")), Client::NoReadCommand);
    // The client outlives its device object here. DEVICE_ID was readable a moment ago and is now
    // unknown, with no writer, instead of being looked up in something that is gone.
    device.reset();
    QCOMPARE(client.readability(QStringLiteral("DEVICE_ID")), Client::UnknownKey);
    QCOMPARE(client.writerOf(QStringLiteral("DEVICE_ID")), QString());
}

// The same silent machine ends a read in two ways, depending on what comes first: the time-out or
// the loss of the link.
void tst_Client::readTimesOutAndFollowsTheLink()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.connect());
    ZelSim::MachineFaults silent;
    // Zero milliseconds: the machine is silent from the start, so the read cannot be answered
    // before the time-out.
    silent.silentAfterMs = 0;
    bench.sim.machine()->setFaults(silent);
    // Short enough to run out quickly. It is raised to Patience again for the second part, where
    // the time-out must not be what ends the read.
    bench.client.setReplyTimeout(200);
    ZelReadReply *reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::TimeoutError);

    // An answer still awaited when the link goes ends with it.
    bench.sim.machine()->setFaults(ZelSim::MachineFaults());
    QVERIFY(bench.connect());
    // Silent once more, as an answer that slipped in before the link was dropped would finish the
    // read without an error.
    ZelSim::MachineFaults drop;
    drop.silentAfterMs = 0;
    bench.sim.machine()->setFaults(drop);
    bench.client.setReplyTimeout(Patience);
    reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    bench.sim.machine()->dropLinks();
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::LinkError);
}

// Two clients share one device object here: the bench's own and one that is deleted with its
// requests open. Requests left behind must neither reach the deleted client nor keep the device
// object from serving the other.
void tst_Client::clientGoesWithRepliesOpen()
{
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    ZelSim::MachineFaults silent;
    silent.silentAfterMs = 0;
    bench.sim.machine()->setFaults(silent);
    // A host may drop its client while a read, a write and a job are still waiting.
    auto *client = new Client(bench.sim.device());
    client->read(QStringLiteral("FEED_SPEED"));
    client->write(QStringLiteral("FEED_SPEED"), 300);
    client->startJob(QStringLiteral("IN;PU0,0;PD400,0;"), 1);
    // Deleted without running the event loop since the three requests were made, so none of them
    // can have been finished by an answer.
    delete client;
    bench.sim.machine()->setFaults(ZelSim::MachineFaults());
    // Asks for the same key as the deleted client did, which is where a leftover request would be
    // most likely to get in the way.
    ZelReadReply *reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), Reply::NoError);
}

// Five outcomes on two transports make ten rows. The outcome belongs to a key and the error to the
// whole reply, and they are not the same: a write without read-back ends as NotVerifiable with
// NoError.
void tst_Client::writeOutcomes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<ZelSim::MachineFaults>("faults");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<ZelWriteReply::Outcome>("outcome");
    QTest::addColumn<Reply::Error>("error");
    ZelSim::MachineFaults keep;
    // The machine answers the write as usual but keeps its old value, so just the read-back can
    // uncover it.
    keep.keepValues = true;
    ZelSim::MachineFaults refuse;
    // A status other than zero is the machine's refusal; the same 3 is expected back from the
    // reply.
    refuse.writeStatus = 3;
    for (const char *transport : {"tcp", "pty"}) {
        const QString t = QString::fromLatin1(transport);
        QTest::addRow("%s, CMD verified", transport)
            << t << ZelSim::MachineFaults() << QStringLiteral("FEED_SPEED") << QVariant(350u)
            << ZelWriteReply::Verified << Reply::NoError;
        QTest::addRow("%s, CCMD verified", transport)
            << t << ZelSim::MachineFaults() << QStringLiteral("DEVICE_ID")
            << QVariant(QStringLiteral("KT-9")) << ZelWriteReply::Verified << Reply::NoError;
        QTest::addRow("%s, kept value", transport)
            << t << keep << QStringLiteral("FEED_SPEED") << QVariant(350u)
            << ZelWriteReply::Different << Reply::DifferentValueError;
        QTest::addRow("%s, refused", transport)
            << t << refuse << QStringLiteral("DEVICE_ID") << QVariant(QStringLiteral("KT-9"))
            << ZelWriteReply::Refused << Reply::RefusedError;
        // WORK_MODE is never answered when read, so the machine's acceptance is all there is to
        // know. That is not counted as a failure, and the next key is still written.
        QTest::addRow("%s, no read-back", transport)
            << t << ZelSim::MachineFaults() << QStringLiteral("WORK_MODE") << QVariant(2u)
            << ZelWriteReply::NotVerifiable << Reply::NoError;
    }
}

void tst_Client::writeOutcomes()
{
    QFETCH(QString, transport);
    QFETCH(ZelSim::MachineFaults, faults);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(ZelWriteReply::Outcome, outcome);
    QFETCH(Reply::Error, error);
    Bench bench(transport);
    QVERIFY(bench.connect());
    bench.sim.machine()->setFaults(faults);
    // The key after the one under test is attempted only when that one went well.
    ZelWriteReply *reply = bench.client.write(
        QList<QPair<QString, QVariant>>{{key, value}, {QStringLiteral("PU_SPEED"), 200u}});
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->outcome(key), outcome);
    QCOMPARE(reply->error(), error);
    // The second key shows whether the write went on. For "CMD verified" the error is NoError, so
    // PU_SPEED is written and verified; for "refused" or "kept value" there is an error, and
    // PU_SPEED stays NotAttempted.
    const bool went = error == Reply::NoError;
    QCOMPARE(reply->outcome(QStringLiteral("PU_SPEED")),
             went ? (faults.keepValues ? ZelWriteReply::Different : ZelWriteReply::Verified)
                  : ZelWriteReply::NotAttempted);
    if (outcome == ZelWriteReply::Refused)
        QCOMPARE(reply->status(key), 3);
}

// The column held is the proof: it shows both members as the machine has them afterwards. With
// "-1.5,2.25" on the machine, writing 1.25 to X has to give "1.25,2.25", and a refused write of
// 4.0 to Y has to leave "-1.5,2.25".
void tst_Client::groupMemberWrites_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<ZelWriteReply::Outcome>("outcome");
    QTest::addColumn<QString>("held"); // what the machine holds for the group afterwards
    for (const char *transport : {"tcp", "pty"}) {
        const QString t = QString::fromLatin1(transport);
        QTest::addRow("%s, camera offset x", transport)
            << t << 0 << QStringLiteral("CAMERA_OFFSET_X") << QVariant(1.25)
            << ZelWriteReply::Verified << QStringLiteral("1.25,2.25");
        QTest::addRow("%s, work area y", transport)
            << t << 0 << QStringLiteral("WORKAREA_Y") << QVariant(500.0)
            << ZelWriteReply::Verified << QStringLiteral("630,500");
        QTest::addRow("%s, refused", transport)
            << t << 3 << QStringLiteral("CAMERA_OFFSET_Y") << QVariant(4.0)
            << ZelWriteReply::Refused << QStringLiteral("-1.5,2.25");
    }
}

// Where the machine writes a group's members in one command, a member is written through its
// group, the other member as the machine holds it (not as the host last knew it).
void tst_Client::groupMemberWrites()
{
    QFETCH(QString, transport);
    QFETCH(int, writeStatus);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(ZelWriteReply::Outcome, outcome);
    QFETCH(QString, held);
    Bench bench(transport, QStringLiteral("family437"));
    QVERIFY(bench.connect());
    // First the ways of writing are pinned down: members go through their group, the group as a
    // whole is no key to write, FIRMWARE is read-only, and SCALE_X belongs to a group but is
    // written by itself.
    QCOMPARE(bench.client.writerOf(QStringLiteral("CAMERA_OFFSET_X")),
             QStringLiteral("CAMERA_OFFSET"));
    QCOMPARE(bench.client.writerOf(QStringLiteral("WORKAREA_Y")), QStringLiteral("WORKAREA"));
    QCOMPARE(bench.client.writerOf(QStringLiteral("CAMERA_OFFSET")), QString());
    QCOMPARE(bench.client.writerOf(QStringLiteral("FIRMWARE")), QString());
    QCOMPARE(bench.client.writerOf(QStringLiteral("SCALE_X")), QStringLiteral("SCALE_X"));
    // Changed on the machine's own panel since the host last read it.
    bench.sim.machine()->setCcmdValue(16, QStringLiteral("-1.5,2.25"));
    ZelSim::MachineFaults faults;
    faults.writeStatus = writeStatus;
    bench.sim.machine()->setFaults(faults);
    // The key and value of the row pass the check, even where the machine will refuse them: the
    // check concerns the value, and a refusal is known only from the answer.
    QVERIFY(bench.client.writeProblem(key, value).isEmpty());
    QVERIFY(!bench.client.writeProblem(key, 20000.0).isEmpty()); // beyond the editor's range
    // The client asks for the group before it writes, and puts the new member next to the other
    // one from that answer. Had it used its own last values, the 2.25 set on the machine would be
    // overwritten.
    ZelWriteReply *reply = bench.client.write(key, value);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->outcome(key), outcome);
    // 16 is the code of the camera offset group and 63 that of the work area, so the row's key
    // decides which of the machine's values is compared.
    const int code = key.startsWith(QLatin1String("CAMERA")) ? 16 : 63;
    QCOMPARE(bench.sim.machine()->ccmdValue(code), held);
}

// A machine of the other command family answers the identity read without the identity: the
// read says so instead of finishing as if the members were filled.
void tst_Client::groupAnsweredWithoutItsValues()
{
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    // Changed when the link is already up, so the device object keeps the commands of its own
    // model while the machine answers in the manner of the other family.
    bench.sim.machine()->setCommandFamily(ZelSim::CommandFamily::Family437);
    bench.sim.machine()->setCcmdValue(2, QStringLiteral("0"));
    ZelReadReply *reply = bench.client.read(QStringLiteral("DEVICE_INFO"));
    QVERIFY(waitFinished(reply));
    // An answer did arrive, so this is no time-out; but a read that filled none of the asked
    // values must not end with NoError.
    QCOMPARE(reply->error(), Reply::RefusedError);
    QVERIFY2(reply->errorString().contains(QLatin1String("without a value")),
             qPrintable(reply->errorString()));
}

// What matters is how far the write had come. Once the frame with the value is gone, the outcome
// is Unconfirmed, because the machine may or may not have taken it. While a group is still being
// read for its other member, no value has been sent, and the outcome is NotAttempted.
void tst_Client::writeEndingEarly_data()
{
    QTest::addColumn<QByteArray>("plugin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("writeAnswered"); // status 0, so the read-back is asked
    QTest::addColumn<QString>("ending"); // "time-out", "link lost" or "abort"
    QTest::addColumn<ZelWriteReply::Outcome>("outcome");
    QTest::addColumn<Reply::Error>("error");
    const QByteArray kt9000 = ZelTest::kt9000ViewPlugin;
    const QByteArray f437 = ZelTest::family437Plugin;
    // Short for the rows in which the frame with the value had already left.
    const auto sent = ZelWriteReply::Unconfirmed;
    QTest::newRow("time-out on the write") << kt9000 << QStringLiteral("FEED_SPEED") << false
                                           << QStringLiteral("time-out") << sent
                                           << Reply::TimeoutError;
    QTest::newRow("time-out on the read-back") << kt9000 << QStringLiteral("FEED_SPEED") << true
                                               << QStringLiteral("time-out") << sent
                                               << Reply::TimeoutError;
    QTest::newRow("time-out on the group's read, before the write")
        << f437 << QStringLiteral("CAMERA_OFFSET_X") << false << QStringLiteral("time-out")
        << ZelWriteReply::NotAttempted << Reply::TimeoutError;
    QTest::newRow("link lost on the write") << kt9000 << QStringLiteral("FEED_SPEED") << false
                                            << QStringLiteral("link lost") << sent
                                            << Reply::LinkError;
    QTest::newRow("link lost on the read-back")
        << kt9000 << QStringLiteral("FEED_SPEED") << true << QStringLiteral("link lost") << sent
        << Reply::LinkError;
    QTest::newRow("aborted on the write") << kt9000 << QStringLiteral("FEED_SPEED") << false
                                          << QStringLiteral("abort") << sent
                                          << Reply::AbortedError;
    QTest::newRow("aborted on the group's read")
        << f437 << QStringLiteral("WORKAREA_Y") << false << QStringLiteral("abort")
        << ZelWriteReply::NotAttempted << Reply::AbortedError;
}

// A write that ends before the machine confirmed its key tells what may have reached the
// machine: the key in flight once its frame left, and never the keys after it. The machine's
// side is played by hand on a device object without a link.
void tst_Client::writeEndingEarly()
{
    QFETCH(QByteArray, plugin);
    QFETCH(QString, key);
    QFETCH(bool, writeAnswered);
    QFETCH(QString, ending);
    QFETCH(ZelWriteReply::Outcome, outcome);
    QFETCH(Reply::Error, error);
    QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice(plugin.constData()));
    QVERIFY(device);
    Client client(device.data());
    // The client takes the link state from the device object's messages, so this text alone brings
    // it to ConnectedState without a machine. Nothing will answer, and the test decides what
    // arrives and when.
    Q_EMIT device->message(ZelDeviceInterface::DevStatus, QStringLiteral("USB CONNECTED."));
    QCOMPARE(client.state(), Client::ConnectedState);
    // Answers are awaited for no time at all: the time-out comes on the next pass.
    client.setReplyTimeout(ending == QLatin1String("time-out") ? 0 : Patience);
    const QString after = QStringLiteral("PU_SPEED");
    // The models differ in their records, and a key the device object lacks would make the whole
    // write invalid before it began. The second key is added only where it exists.
    const bool hasAfter = device->property_ptr("PU_SPEED") != nullptr;
    QList<QPair<QString, QVariant>> values{{key, 350u}};
    if (hasAfter)
        values.append({after, 200u});
    ZelWriteReply *reply = client.write(values);
    // The spy can be connected after the write was started, because no key is finished before the
    // event loop runs again.
    QSignalSpy keys(reply, &ZelWriteReply::keyFinished);
    if (writeAnswered) {
        ZelDeviceProperty *rec = device->property_ptr(key.toLatin1().constData());
        // The machine's answer is handed to the slot that takes in USB data, built with the
        // record's own write code and the value 350 that was written. It moves the client from
        // waiting for the write to waiting for the read-back.
        device->slot_usb_read(ZelFrameWriter::frame(
            "CMD", "SET" + QByteArray::number(rec->set_cmd_int()) + ":350;"));
        QVERIFY(!reply->isFinished());
    }
    // The loss of the link and the abort happen here, at a known point of the write. For the
    // "time-out" rows nothing is done, as the time-out of zero runs out in the wait below.
    if (ending == QLatin1String("link lost"))
        Q_EMIT device->message(ZelDeviceInterface::DevStatus,
                               QStringLiteral("USB DISCONNECTED."));
    else if (ending == QLatin1String("abort"))
        reply->abort();
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), error);
    QCOMPARE(reply->outcome(key), outcome);
    if (hasAfter)
        QCOMPARE(reply->outcome(after), ZelWriteReply::NotAttempted);
    // Every key is told once.
    QCOMPARE(keys.size(), values.size());
}

// Twenty writes in a row under faults, none of which the machine takes over. A client that
// compared with the value it had just sent, instead of the one read back, would report Verified.
void tst_Client::keptValueIsDifferentEveryTime()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.connect());
    ZelSim::MachineFaults faults;
    faults.keepValues = faults.splitFrames = faults.garbage = true;
    bench.sim.machine()->setFaults(faults);
    for (int run = 0; run < 20; ++run) {
        // The values run from 301 to 320 and so never meet the 300 the machine holds; an equal
        // value would rightly be Verified.
        ZelWriteReply *reply = bench.client.write(QStringLiteral("FEED_SPEED"), 301u + run);
        QVERIFY(waitFinished(reply));
        QCOMPARE(reply->outcome(QStringLiteral("FEED_SPEED")), ZelWriteReply::Different);
        // The reply tells what the machine really has, so a host can show 300 and not the value it
        // tried to set.
        QCOMPARE(reply->heldValue(QStringLiteral("FEED_SPEED")).toInt(), 300);
        // A finished reply may be deleted by the caller, and the next write must not depend on the
        // one before it.
        delete reply;
    }
}

// A row breaks one rule of the check: the range, the sign, whole numbers, the options offered,
// text that fits into a frame, or a key that can be written at all.
void tst_Client::writeChecksComeFirst_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // 701 and the 9 of the next row lie outside the editor's range, while the 200 used as the good
    // entry of the test lies within it.
    QTest::newRow("above the editor's range") << QStringLiteral("PU_SPEED") << QVariant(701u);
    QTest::newRow("below the editor's range") << QStringLiteral("PU_SPEED") << QVariant(9u);
    QTest::newRow("negative for unsigned") << QStringLiteral("FEED_SPEED") << QVariant(-5);
    QTest::newRow("fraction for a whole number") << QStringLiteral("PU_SPEED") << QVariant(20.5);
    QTest::newRow("no such option") << QStringLiteral("WORK_MODE") << QVariant(3u);
    // The semicolon separates the fields of a frame, so a value with one in it would be read as
    // two fields.
    QTest::newRow("text that breaks the frame")
        << QStringLiteral("DEVICE_ID") << QVariant(QStringLiteral("A;B"));
    QTest::newRow("read-only") << QStringLiteral("FIRMWARE") << QVariant(QStringLiteral("1"));
    QTest::newRow("unknown key") << QStringLiteral("NO_SUCH_KEY") << QVariant(1);
}

void tst_Client::writeChecksComeFirst()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    // writeProblem() gives the same verdict in advance, without a reply and without sending
    // anything, so a host can check an entry while it is being typed.
    QVERIFY(!bench.client.writeProblem(key, value).isEmpty());
    bench.sim.machine()->clearReceivedFrames();
    // The good entry before the bad one is not sent either.
    ZelWriteReply *reply = bench.client.write(
        QList<QPair<QString, QVariant>>{{QStringLiteral("PU_SPEED"), 200u}, {key, value}});
    QVERIFY(waitFinished(reply));
    // All entries are checked before the first is sent. Otherwise PU_SPEED, which is fine and
    // comes first, would already be changed on the machine when the bad entry was found.
    QCOMPARE(reply->error(), Reply::InvalidRequestError);
    QCOMPARE(reply->outcome(QStringLiteral("PU_SPEED")), ZelWriteReply::NotAttempted);
    QCOMPARE(bench.sim.machine()->receivedFrames().size(), 0);
}

// The plain course of a job with two copies, up to the state, the count and the percentage at its
// end.
void tst_Client::jobRunsToTheEnd()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.connect());
    Job *job = bench.client.startJob(QStringLiteral("IN;PU0,0;PD100,100;"), 2);
    // The spies are connected after startJob() and still miss nothing, since the job moves on only
    // when the event loop runs.
    QSignalSpy progress(job, &Job::progressChanged);
    QSignalSpy finished(job, &Job::finished);
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->state(), Job::FinishedState);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job->finishedCopies(), 2);
    QCOMPARE(job->percent(), 100);
    // A lower bound, not an exact number: how many reports arrive depends on timing, but two
    // copies have to show at least two steps.
    QVERIFY(progress.size() >= 2);
    // The device object's bookkeeping ended with the job.
    QVERIFY(bench.sim.record("TASK_START_TIME")->value().toDateTime().isNull());
}

void tst_Client::longPauseIsNoFailure()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    // Heartbeats every second show the machine is there while the job waits.
    bench.sim.record("HEARTBEAT")->setValue(1);
    QVERIFY(bench.connect());
    bench.sim.machine()->setJobTiming(20, 20);
    Job *job = bench.client.startJob(QStringLiteral("IN;PD100,100;"), 2);
    // Far shorter than the pause: a pause that counted as a silent job would fail it.
    job->setReportTimeout(200);
    // Pausing makes sense only for a job the machine has begun, so its report is awaited first.
    QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::RunningState, Patience);
    job->pause();
    // pause() is a request. The state is waited for because it changes once the machine has taken
    // the request up.
    QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::PausedState, Patience);
    // The tap is created when the job is already paused, so heartbeats that came before do not
    // count towards the two awaited below.
    ZelFrameTap tap(bench.sim.device());
    int heartbeats = 0;
    connect(&tap, &ZelFrameTap::frameReceived, this, [&heartbeats](const QByteArray &frame) {
        // contains() gives a bool, which adds 1 for a heartbeat frame and 0 for another one.
        heartbeats += frame.contains(";CCMD;1010,");
    });
    // Ten report time-outs go by, the machine answering, the job still paused.
    QTRY_VERIFY_WITH_TIMEOUT(heartbeats >= 2, Patience);
    QCOMPARE(job->state(), Job::PausedState);
    // The job has to go on from where it was and finish, so the pause left no failure behind that
    // would show up later.
    job->resume();
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->state(), Job::FinishedState);
}

// A stop asked for by the host is an end of its own: the job is finished, but in StoppedState and
// with NoFailure, unlike a job that was lost.
void tst_Client::stoppedJob()
{
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    bench.sim.machine()->setJobTiming(20, 50);
    // Three copies leave enough to do for the stop to arrive before the job has run to its end.
    Job *job = bench.client.startJob(QStringLiteral("IN;PD100,100;"), 3);
    QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::RunningState, Patience);
    job->stop();
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->state(), Job::StoppedState);
    QCOMPARE(job->failure(), Job::NoFailure);
}

// A job started on a busy machine must not take the reports of the job before it for its own. The
// file name in the report tells them apart.
void tst_Client::busyMachineRepeatingItsReport()
{
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    QVERIFY(!bench.client.isMachineBusy());
    // The same "working" report, over and over: the dispatcher takes it in once, the client
    // hears every one.
    QSignalSpy reports(&bench.client, &Client::taskReported);
    for (int i = 0; i < 3; ++i)
        bench.sim.machine()->sendFrame("CCMD;66,2,other.plt,5,1,20,0,0,0;");
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 3, Patience);
    // Busy follows from the machine's reports alone; this client has started no job yet.
    QVERIFY(bench.client.isMachineBusy());
    Job *job = bench.client.startJob(QStringLiteral("IN;PD1,1;"), 1);
    // Remembered at the start of the job, so that later reports with this name can be recognised
    // as belonging to the earlier one.
    QCOMPARE(job->previousJob(), QStringLiteral("other.plt"));
    // A report of the job running before is not this job's.
    bench.sim.machine()->sendFrame("CCMD;66,2,other.plt,1,0,40,0,0,0;");
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->state(), Job::FinishedState);
    // The job has a name of its own; with the same name, the foreign report above could not have
    // been told from its own.
    QVERIFY(job->fileName() != QLatin1String("other.plt"));
}

// The name with "%1" in it guards the way the text is put together. If the name were inserted
// first and the number of copies with a second arg() call, the 3 would replace the marker inside
// the name and give "intruder3.plt".
void tst_Client::jobOfAnotherHostTakesOver_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("told");
    // The machine's name for the job is told as it is, markers and all.
    QTest::newRow("three copies") << QByteArray("CCMD;66,2,intruder%1.plt,3,0,1,0,0,0;")
                                  << QStringLiteral("another job (intruder%1.plt, 3 copies)");
    // One copy is told in the singular, so the number decides the wording as well.
    QTest::newRow("one copy") << QByteArray("CCMD;66,2,other.plt,1,0,1,0,0,0;")
                              << QStringLiteral("another job (other.plt, 1 copy)");
}

void tst_Client::jobOfAnotherHostTakesOver()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, told);
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    bench.sim.machine()->setJobTiming(20, 50);
    Job *job = bench.client.startJob(QStringLiteral("IN;PD100,100;"), 3);
    // The order is what makes it a takeover. A report with another name before the job has begun
    // belongs to the previous job; the same report once this job is running means that the machine
    // has gone over to another one.
    QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::RunningState, Patience);
    bench.sim.machine()->sendFrame(report);
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->failure(), Job::TakenOverFailure);
    QVERIFY2(job->failureString().contains(told), qPrintable(job->failureString()));
}

// A job can meet a dead link in two ways, while it runs or when it is started, and both end as
// LinkFailure.
void tst_Client::jobFailsWithTheLink()
{
    Bench bench(QStringLiteral("tcp"));
    QVERIFY(bench.connect());
    bench.sim.machine()->setJobTiming(20, 50);
    Job *job = bench.client.startJob(QStringLiteral("IN;PD100,100;"), 3);
    QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::RunningState, Patience);
    bench.sim.machine()->dropLinks();
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), Patience);
    QCOMPARE(job->failure(), Job::LinkFailure);

    // A job started on a link that is down fails at once, on the next pass.
    Job *late = bench.client.startJob(QStringLiteral("IN;"), 1);
    // Connecting the spy after startJob() works because the failure is put off until the next
    // pass; a failure told inside the call would be missed here, and by a host as well.
    QSignalSpy finished(late, &Job::finished);
    QVERIFY(finished.wait(Patience));
    QCOMPARE(late->failure(), Job::LinkFailure);
}

void tst_Client::tapSeesFramesBothWays()
{
    QFETCH(QString, transport);
    Bench bench(transport);
    QVERIFY(bench.connect());
    // Created once the link is up, so that frames exchanged while connecting are not in the counts
    // below.
    ZelFrameTap tap(bench.sim.device());
    QSignalSpy sent(&tap, &ZelFrameTap::frameSent);
    QSignalSpy received(&tap, &ZelFrameTap::frameReceived);
    ZelReadReply *reply = bench.client.read(QStringLiteral("FEED_SPEED"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(sent.size(), 1);
    // The number in a frame is its whole length: 1 for the start byte, 2 for "16", 5 for ";CMD;",
    // 7 for "GET138;" and 1 for the end byte make 16. The literal is split after the start byte
    // because the hexadecimal escape would otherwise swallow the digits that follow.
    QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("\x02" "16;CMD;GET138;\x03"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("\x02" "20;CMD;GET138:300;\x03"));
    // Junk and a frame beyond the bound are dropped before any tap sees them.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    // The frame is ten bytes over the bound in its content alone, and it follows junk that has no
    // start byte, so two kinds of bad input arrive in one go.
    bench.sim.machine()->sendRaw("junk" + QByteArray("\x02") + QByteArray(ZelFrameTap::MaxFrameBytes + 10, 'x')
                                 + "\x03");
    // A good frame right after the bad input shows that the reader finds its way back. It is also
    // what the wait below can watch for, since a dropped frame gives no signal.
    bench.sim.machine()->sendFrame("CCMD;1010,2;");
    // Two and not more: the answer to the read from before and this last frame.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, Patience);
    QVERIFY(received.at(1).at(0).toByteArray().endsWith(";CCMD;1010,2;\x03"));
}

// The rows separate faults that may pass from answers that are final. A refusal with 403 or 404
// ends in FailedState, while server errors, unusable answers and lost connections lead to
// RetryingState. The last column is 0 where no complete answer was received.
void tst_Client::cloudRegistrationOutcome_data()
{
    using Mode = ZelSim::CloudSimulator::LookupMode;
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("creationStatus");
    QTest::addColumn<bool>("serviceDown"); // nothing listens at the service's address
    QTest::addColumn<ZelCloudRegistration::State>("state");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("httpStatus");
    const auto Registered = ZelCloudRegistration::RegisteredState;
    const auto Retrying = ZelCloudRegistration::RetryingState;
    const auto Failed = ZelCloudRegistration::FailedState;
    QTest::newRow("known device") << Mode::Found << 200 << false << Registered << QString() << 200;
    QTest::newRow("new device") << Mode::Create << 200 << false << Registered << QString() << 200;
    QTest::newRow("refused") << Mode::Refused << 200 << false << Failed
                             << QStringLiteral("GET device refused: HTTP status 403") << 403;
    // Here the lookup itself goes well and finds nothing; the request to create the device that
    // follows is the one refused, so the text names POST and not GET.
    QTest::newRow("creation not found")
        << Mode::Create << 404 << false << Failed
        << QStringLiteral("POST device_model refused: HTTP status 404") << 404;
    QTest::newRow("server error, then found")
        << Mode::ServerError << 200 << false << Retrying
        << QStringLiteral("GET device failed at the cloud service: HTTP status 500") << 500;
    QTest::newRow("answer without an id, then found")
        << Mode::Malformed << 200 << false << Retrying
        << QStringLiteral("GET device answered HTTP status 200 without an id") << 200;
    QTest::newRow("connection closed, then found")
        << Mode::Silent << 200 << false << Retrying
        << QStringLiteral("GET device: the cloud service closed the connection without an answer")
        << 0;
    // The status line had arrived and is named in the text, but httpStatus() stays 0, because an
    // answer that was cut off does not count as one.
    QTest::newRow("answer cut off, then found")
        << Mode::CutOff << 200 << false << Retrying
        << QStringLiteral("GET device: the answer (HTTP status 200) was cut off") << 0;
    QTest::newRow("connection refused")
        << Mode::Found << 200 << true << Retrying
        << QStringLiteral("GET device: the cloud service's host refused the connection") << 0;
}

// The registration says what happened in words and as the HTTP status, for every way a request
// can end.
void tst_Client::cloudRegistrationOutcome()
{
    QFETCH(ZelSim::CloudSimulator::LookupMode, mode);
    QFETCH(int, creationStatus);
    QFETCH(bool, serviceDown);
    QFETCH(ZelCloudRegistration::State, state);
    QFETCH(QString, failure);
    QFETCH(int, httpStatus);
    ZelCloudTest::CloudService service;
    QVERIFY(service.start());
    // The service is fully set up before the device is given its cloud, as the lookup starts from
    // then on.
    service.simulator.setLookupMode(mode);
    service.simulator.setCreationStatus(creationStatus);
    service.simulator.setDeviceId(42);
    if (serviceDown) {
        // A port just given up by a listener refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // Only the address for the requests is replaced by the closed port; the other one still
        // leads to the simulator.
        service.cloud.reset(new CorvoCloud(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(port)), service.simulator.wsUrl()));
    }
    // Keeps the pause between two lookups short, so the rows that retry do not spend their time
    // waiting. It is set before the first lookup is made.
    const ZelTestHooks::LookupRetryDelay delay(50);
    // Only the rows that expect a failure announce a warning: for a device that registers at once
    // none would come, and an announced message that does not come fails the test.
    if (!failure.isEmpty())
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^(ZelCommonInterface|CorvoCloud)::")));
    ZelCloudTest::CloudDevice device;
    // The registration is attached before the device has a cloud, which lets the test see the
    // pending state first and miss none of the later changes.
    ZelCloudRegistration registration(&device);
    QSignalSpy registered(&registration, &ZelCloudRegistration::registered);
    QCOMPARE(registration.state(), ZelCloudRegistration::PendingState);
    QCOMPARE(registration.httpStatus(), 0);
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("A1B2C3D4"));
    // RetryingState can be caught reliably, because the simulator goes on failing until its mode
    // is changed below.
    QTRY_COMPARE_WITH_TIMEOUT(registration.state(), state, Patience);
    QCOMPARE(registration.failureString(), failure);
    QCOMPARE(registration.httpStatus(), httpStatus);
    // The identifier set at the service has to arrive both in the registration and as the argument
    // of its signal, and the signal comes once.
    if (state == ZelCloudRegistration::RegisteredState) {
        QCOMPARE(registration.deviceId(), 42);
        QCOMPARE(registered.size(), 1);
        QCOMPARE(registered.at(0).at(0).toInt(), 42);
    }
    // A fault that may pass is asked again, and the answer that comes registers the device.
    if (state == ZelCloudRegistration::RetryingState && !serviceDown) {
        // Nothing is called on the device: the next lookup is made by the device itself, and it
        // finds a service that now answers.
        service.simulator.setLookupMode(ZelSim::CloudSimulator::LookupMode::Found);
        QTRY_COMPARE_WITH_TIMEOUT(registration.state(), ZelCloudRegistration::RegisteredState,
                                  Patience);
        QCOMPARE(registration.deviceId(), 42);
        // The success replaces the earlier outcome completely, so neither the old status nor the
        // old text can be taken for the present state.
        QCOMPARE(registration.httpStatus(), 200);
        QCOMPARE(registration.failureString(), QString());
    }
}

// Provides main() with an application object, which the event loops of the tests need. The moc
// output is included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(tst_Client)
#include "tst_client.moc"
