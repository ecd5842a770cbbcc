// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudfixture.h"
#include "linkfixture.h"

#include <ZelDevice/zeldeviceproperty.h>

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>
#include <QtWebSockets/QWebSocket>

using ZelCloudTest::CloudDevice;
using ZelCloudTest::CloudService;
using ZelSim::CloudSimulator;
using ZelSim::LiveText;

namespace {

// Runs a device object's live web socket against a simulated cloud service and checks when it
// opens, what it sends and what the host is told. LiveDevice does the set-up: open() starts the
// service, hands its cloud client to the device and connects. Tests then fill the "TASK" record,
// prompt a report through device_task_to_cloud() or an incoming text, and read what the simulator
// collected in liveTexts(). Status texts go the other way, from the device's message signal into
// statusTexts. Delivery is asynchronous, so tests wait with time-outs, and several send a marker
// last to know that nothing is still under way.
const QString Connected = QStringLiteral("WEB SOCKET CONNECTED.");
const QString Disconnected = QStringLiteral("WEB SOCKET DISCONNECTED.");
const QString SocketError = QStringLiteral("WEB SOCKET ERROR.");

// A registered device object ("XY0010") with its live channel open to the service, and the
// status texts it sent to the host.
class LiveDevice
{
public:
    // Listening starts here and not in open(), so a test that calls connect_websocket() by hand
    // still collects the status texts.
    LiveDevice()
    {
        QObject::connect(&device, &ZelDeviceInterface::message, &device,
                         [this](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                             // Other kinds of message, such as task reports, stay out, so tests
                             // can compare the whole list exactly.
                             if (kind == ZelDeviceInterface::DevStatus)
                                 statusTexts.append(text);
                         });
    }

    // Gives false as soon as one step fails. It waits for both ends because the device and the
    // service need not notice the finished handshake at the same moment; without the second wait a
    // test could send from a service that has no connection yet.
    bool open()
    {
        if (!service.start())
            return false;
        device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
        device.connect_websocket();
        return QTest::qWaitFor([this]() { return statusTexts.contains(Connected); }, 10000)
            && QTest::qWaitFor([this]() { return service.simulator.liveConnectionCount() == 1; },
                               10000);
    }

    // A new device has no "TASK" record, so the first call adds one and later calls only change
    // its value. Setting a task sends nothing; a report needs device_task_to_cloud() or a text
    // from the service.
    void setTask(const QJsonObject &task)
    {
        if (ZelDeviceProperty *record = device.property_ptr("TASK"))
            record->setValue(task);
        else
            ZelTest::addRecord(&device, "TASK", task, 0, 0, 0, ZelDeviceInterface::UnCMD);
    }

    // The texts received up to and including the runtime message of a marker task, sent last.
    QStringList textsUpToMarker()
    {
        // The channel keeps order, so once the marker is there, whatever was sent before it is
        // there too. This lets a test show that something was not sent without sleeping for a
        // fixed time. The marker replaces the test's own task, so the call belongs at the end of a
        // test.
        setTask(QJsonObject{{"Marker", 1}});
        device.device_task_to_cloud();
        const auto markerArrived = [this]() {
            const QList<LiveText> texts = service.simulator.liveTexts();
            return !texts.isEmpty() && texts.constLast().text.contains("\"Marker\"");
        };
        // A time-out gives a list of one explanatory text, without the quoted key that a real
        // marker carries.
        if (!QTest::qWaitFor(markerArrived, 10000))
            return {QStringLiteral("the marker never arrived")};
        QStringList texts;
        for (const LiveText &text : service.simulator.liveTexts())
            texts.append(text.text);
        return texts;
    }

    // Declared first, so it outlives the device object that fills it.
    QStringList statusTexts;
    // Members are destroyed in reverse order, so the device goes before the service whose cloud
    // client it was given.
    CloudService service;
    CloudDevice device;
};

} // namespace

class tst_LiveChannel : public QObject
{
    Q_OBJECT
private slots:
    void addressAndConnectedText();
    void runtimeMessage_data();
    void runtimeMessage();
    void previewFollowsEachChange_data();
    void previewFollowsEachChange();
    void withoutTaskNothingIsSent();
    void lastTextRule_data();
    void lastTextRule();
    void serviceTextsPromptRuntimeMessages();
    void lastReportReachesTheService();
    void floodOfTextsIsPaced();
    void incomingSizeCap_data();
    void incomingSizeCap();
    void disconnectedText();
    void errorText();
    void beforeSetCorvoCloud();
    void withoutDeviceCloudNeverOpens();
    void secondCallWiresOnce();
};

void tst_LiveChannel::addressAndConnectedText()
{
    LiveDevice live;
    // The spy has to exist before open(), since the connection is announced while open() runs.
    QSignalSpy connected(&live.service.simulator, &CloudSimulator::liveConnected);
    QVERIFY(connected.isValid());
    QVERIFY(live.open());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.constFirst().constFirst().toString(),
             QStringLiteral("/live/XY0010/Device/"));
    // Comparing the whole list also rules out an error text or a second connect on the way.
    QCOMPARE(live.statusTexts, QStringList{Connected});
    // The device appends its id and "Device/" to the service's base address, so a base ending in
    // "/live/" gives the path "/live/XY0010/Device/" seen above.
    QCOMPARE(live.device.liveSocket()->requestUrl().toString(),
             live.service.simulator.wsUrl().toString() + QStringLiteral("XY0010/Device/"));
}

void tst_LiveChannel::runtimeMessage_data()
{
    QTest::addColumn<bool>("withPreview");
    QTest::addColumn<QByteArray>("preview");
    QTest::addColumn<QString>("expected");

    // The expected texts are compared character by character. They are compact JSON with the keys
    // in alphabetical order, as QJsonObject writes them.
    QTest::newRow("no preview, the worked example")
        << false << QByteArray()
        << R"({"actions":["Runtime"],"message":{"Runtime":{"Percent":50,"Status":2}},"sender":"Device"})";
    QTest::newRow("preview abc")
        << true << QByteArray("abc")
        << R"({"actions":["Runtime"],"message":{"Runtime":{"FilePreview":"YWJj","Percent":50,"Status":2}},"sender":"Device"})";
    // The bytes fb ff split into the six-bit values 62, 63 and 60, which are "+", "/" and "8",
    // plus one "=" of padding. The URL-safe alphabet would give "-_8=", so this row pins both the
    // alphabet and the padding.
    QTest::newRow("preview padded, standard alphabet")
        << true << QByteArray("\xfb\xff", 2)
        << R"({"actions":["Runtime"],"message":{"Runtime":{"FilePreview":"+/8=","Percent":50,"Status":2}},"sender":"Device"})";
    // A record with an empty value keeps the key and sends null; only a missing record, as in the
    // first row, leaves the key out.
    QTest::newRow("empty preview is null")
        << true << QByteArray()
        << R"({"actions":["Runtime"],"message":{"Runtime":{"FilePreview":null,"Percent":50,"Status":2}},"sender":"Device"})";
}

void tst_LiveChannel::runtimeMessage()
{
    QFETCH(bool, withPreview);
    QFETCH(QByteArray, preview);
    QFETCH(QString, expected);

    LiveDevice live;
    QVERIFY(live.open());
    // The device comes with a "FILE_PREVIEW" record, so the case without a preview has to remove
    // it.
    if (withPreview)
        live.device.property_ptr("FILE_PREVIEW")->setValue(preview);
    else
        ZelTest::removeRecord(&live.device, "FILE_PREVIEW");
    const QJsonObject task{{"Status", 2}, {"Percent", 50}};
    live.setTask(task);
    live.device.device_task_to_cloud();

    QTRY_COMPARE_WITH_TIMEOUT(live.service.simulator.liveTexts().size(), 1, 10000);
    QCOMPARE(live.service.simulator.liveTexts().constFirst().text, expected);
    QCOMPARE(live.service.simulator.liveTexts().constFirst().path,
             QStringLiteral("/live/XY0010/Device/"));
    // The preview is added to the message only; the host's task record must not gain a
    // "FilePreview" key.
    QCOMPARE(live.device.property_ptr("TASK")->value().toJsonObject(), task);
}

void tst_LiveChannel::previewFollowsEachChange_data()
{
    QTest::addColumn<QList<QByteArray>>("previews"); // set before each report in turn
    QTest::addColumn<QStringList>("sent"); // each report's "FilePreview"; "null" for null

    // Equal lengths catch a sender that notices a new preview by its size alone.
    QTest::newRow("same length, other bytes")
        << QList<QByteArray>{"abc", "abd"} << QStringList{"YWJj", "YWJk"};
    QTest::newRow("back to the first")
        << QList<QByteArray>{"abc", "xyz", "abc"} << QStringList{"YWJj", "eHl6", "YWJj"};
    QTest::newRow("the same bytes set again")
        << QList<QByteArray>{"abc", "abc"} << QStringList{"YWJj", "YWJj"};
    QTest::newRow("emptied and set again")
        << QList<QByteArray>{"abc", QByteArray(), "abc"} << QStringList{"YWJj", "null", "YWJj"};
    // 72 KiB is 73,728 bytes, a multiple of three, so the base64 text has 98,304 characters and no
    // padding. The two previews differ only in the final character, "YWFh" against "YWFi", which a
    // comparison of size or of leading bytes would miss.
    const QByteArray large(72 * 1024, 'a');
    QByteArray lastByteOther = large;
    lastByteOther[lastByteOther.size() - 1] = 'b';
    QTest::newRow("72 KiB, the last byte other")
        << QList<QByteArray>{large, lastByteOther}
        << QStringList{QString::fromLatin1(large.toBase64()),
                       QString::fromLatin1(lastByteOther.toBase64())};
}

// Every report carries the preview as it stands when the report is made.
void tst_LiveChannel::previewFollowsEachChange()
{
    QFETCH(QList<QByteArray>, previews);
    QFETCH(QStringList, sent);

    LiveDevice live;
    QVERIFY(live.open());
    // Nothing waits between the reports, so earlier ones may still be under way when the next
    // preview is set. Each must keep the preview of its own moment.
    for (int i = 0; i < previews.size(); ++i) {
        live.device.property_ptr("FILE_PREVIEW")->setValue(previews.at(i));
        live.setTask(QJsonObject{{"Percent", i}});
        live.device.device_task_to_cloud();
    }
    QTRY_COMPARE_WITH_TIMEOUT(live.service.simulator.liveTexts().size(), previews.size(), 10000);
    QStringList got;
    for (const LiveText &text : live.service.simulator.liveTexts()) {
        const QJsonValue preview = QJsonDocument::fromJson(text.text.toUtf8())
                                       .object()
                                       .value("message")
                                       .toObject()
                                       .value("Runtime")
                                       .toObject()
                                       .value("FilePreview");
        // A missing key reads as undefined, not null, and toString() makes it an empty string, so
        // it cannot pass for the expected "null".
        got.append(preview.isNull() ? QStringLiteral("null") : preview.toString());
    }
    QCOMPARE(got, sent);
}

// Until a task report created "TASK", a text from the service sends nothing.
void tst_LiveChannel::withoutTaskNothingIsSent()
{
    LiveDevice live;
    QVERIFY(live.open());
    // "refresh" differs from the initial empty last text, so it is the missing task, not the rule
    // on repeated texts, that keeps the device quiet.
    live.device.slot_websocket_text_received(QStringLiteral("refresh"));
    live.device.device_task_to_cloud();
    const QStringList texts = live.textsUpToMarker();
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts.constFirst().contains("\"Marker\""));
}

void tst_LiveChannel::lastTextRule_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("messages");

    // A text is answered only if it differs from the one just before it, and the device starts
    // with an empty one.
    QTest::newRow("empty text first equals the initial last text") << QStringList{""} << 0;
    QTest::newRow("same text twice") << QStringList{"a", "a"} << 1;
    // Only the previous text counts, not the whole history: the second "a" follows "b" and is
    // answered again.
    QTest::newRow("same text after another") << QStringList{"a", "b", "a"} << 3;
    // "a" differs from the initial empty text, the first "" differs from "a", and the second ""
    // repeats it: two messages.
    QTest::newRow("empty text after another") << QStringList{"a", "", ""} << 2;
    QTest::newRow("three distinct") << QStringList{"a", "b", "c"} << 3;
}

void tst_LiveChannel::lastTextRule()
{
    QFETCH(QStringList, texts);
    QFETCH(int, messages);

    LiveDevice live;
    QVERIFY(live.open());
    live.setTask(QJsonObject{{"Status", 2}, {"Percent", 10}});
    // Calling the slot directly leaves the network out, so the device sees exactly this sequence.
    // No row has more than three texts, well below the burst of ten at which pacing begins.
    for (const QString &text : texts)
        live.device.slot_websocket_text_received(text);
    const QStringList received = live.textsUpToMarker();
    // The extra one is the marker, which comes last and has no "Percent", so the loop below stops
    // before it.
    QCOMPARE(received.size(), messages + 1);
    for (int i = 0; i < messages; ++i)
        QVERIFY2(received.at(i).contains("\"Percent\":10"), qPrintable(received.at(i)));
}

// Over the real channel: each new text of the service prompts one runtime message.
void tst_LiveChannel::serviceTextsPromptRuntimeMessages()
{
    LiveDevice live;
    QVERIFY(live.open());
    live.setTask(QJsonObject{{"Status", 2}, {"Percent", 10}});
    live.service.simulator.sendLiveText(QStringLiteral("refresh"));
    QTRY_COMPARE_WITH_TIMEOUT(live.service.simulator.liveTexts().size(), 1, 10000);

    live.service.simulator.setLiveTextInterval(20);
    // At least three, not exactly, because the timer may add texts between two looks. Repeats go
    // unanswered, so the count can only get there if the timed texts vary.
    QTRY_VERIFY_WITH_TIMEOUT(live.service.simulator.liveTexts().size() >= 3, 10000);
    live.service.simulator.setLiveTextInterval(0);
    for (const LiveText &text : live.service.simulator.liveTexts())
        QVERIFY(text.text.contains("\"Percent\":10"));
}

// A host that stops the task from its slot for the last report, as the host guide shows: the
// service still gets that report, after the one before it.
void tst_LiveChannel::lastReportReachesTheService()
{
    LiveDevice live;
    QVERIFY(live.open());
    QObject::connect(&live.device, &ZelDeviceInterface::message, &live.device,
                     [&live](ZelDeviceInterface::ZelDeviceMessage kind, const QString &text) {
                         // The second comma-separated field is the status: "66,1,job.plt,..."
                         // gives "1", so the first frame, with "2", does not stop the task.
                         if (kind == ZelDeviceInterface::DevTasK
                             && text.section(QLatin1Char(','), 1, 1) == QLatin1String("1"))
                             live.device.stopTask();
                     });
    live.device.slot_usb_read(ZelTest::frame("CCMD;66,2,job.plt,2,1,95,0,0,0;"));
    // stopTask() runs inside the delivery of this report. The expected text still holds the values
    // of this frame, so stopping must not alter or drop what goes to the service.
    live.device.slot_usb_read(ZelTest::frame("CCMD;66,1,job.plt,2,2,100,0,0,0;"));
    const QStringList texts = live.textsUpToMarker();
    QCOMPARE(texts.size(), 3);
    QVERIFY2(texts.at(0).contains("\"Finished\":1,\"Percent\":95"), qPrintable(texts.at(0)));
    QVERIFY2(texts.at(1).contains("\"Finished\":2,\"Percent\":100,\"Status\":1"),
             qPrintable(texts.at(1)));
}

// 2 000 distinct texts in a row: a short burst is answered at once, the rest at a bounded rate,
// and the last state still reaches the service.
void tst_LiveChannel::floodOfTextsIsPaced()
{
    LiveDevice live;
    QVERIFY(live.open());
    live.setTask(QJsonObject{{"Status", 2}, {"Percent", 10}});
    QElapsedTimer flood;
    flood.start();
    // Each number differs from the one before, so no text is dropped as a repeat and pacing alone
    // limits the answers.
    for (int i = 0; i < 2000; ++i)
        live.device.slot_websocket_text_received(QString::number(i));
    const qint64 floodMs = flood.elapsed();
    // The new percentage tells the late answer from those made during the flood. Setting it sends
    // nothing, so the one "99" must come from a text still waiting for its answer.
    live.setTask(QJsonObject{{"Status", 2}, {"Percent", 99}});
    const auto answers = [&live](const char *percent) {
        int count = 0;
        for (const LiveText &text : live.service.simulator.liveTexts())
            count += text.text.contains(percent) ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answers("\"Percent\":99"), 1, 10000);
    // A burst of ten, then one per 200 ms at most while the flood lasted.
    QVERIFY2(answers("\"Percent\":10") <= 10 + floodMs / 200 + 1,
             qPrintable(QString::number(answers("\"Percent\":10"))));
    // The "99" has already arrived and the channel keeps order, so this count is final.
    QVERIFY(answers("\"Percent\":10") >= 10);
}

void tst_LiveChannel::incomingSizeCap_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("answered");
    // The cap is inclusive: 1,048,576 bytes are still accepted.
    QTest::newRow("at the cap") << 1024 * 1024 << true;
    QTest::newRow("one byte over") << 1024 * 1024 + 1 << false;
    QTest::newRow("16 MiB") << 16 * 1024 * 1024 << false;
}

// A text longer than any the service needs closes the channel before it is held whole.
void tst_LiveChannel::incomingSizeCap()
{
    QFETCH(int, size);
    QFETCH(bool, answered);
    LiveDevice live;
    QVERIFY(live.open());
    live.setTask(QJsonObject{{"Status", 2}, {"Percent", 10}});
    // "t" takes one byte in UTF-8, so the number of characters is also the size in bytes.
    live.service.simulator.sendLiveText(QString(size, QLatin1Char('t')));
    if (answered) {
        QTRY_COMPARE_WITH_TIMEOUT(live.service.simulator.liveTexts().size(), 1, 10000);
        QCOMPARE(live.statusTexts, QStringList{Connected});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(live.statusTexts.contains(Disconnected), 10000);
    // A task is set, so an accepted text would have been answered; an empty list shows that the
    // long one never reached that step.
    QVERIFY(live.service.simulator.liveTexts().isEmpty());
}

void tst_LiveChannel::disconnectedText()
{
    LiveDevice live;
    QVERIFY(live.open());
    live.service.simulator.closeLiveConnections();
    QTRY_VERIFY_WITH_TIMEOUT(live.statusTexts.contains(Disconnected), 10000);
    // When the closing is reported, the device has not reconnected by itself.
    QCOMPARE(live.statusTexts.count(Connected), 1);
}

void tst_LiveChannel::errorText()
{
    CloudService service;
    QVERIFY(service.start());
    // Listening for a moment yields a free port; after the close nothing answers there, so the
    // connection is refused.
    QTcpServer unused;
    QVERIFY(unused.listen(QHostAddress::LocalHost));
    const quint16 closedPort = unused.serverPort();
    unused.close();
    CorvoCloud cloud(service.simulator.restUrl(),
                     QUrl(QStringLiteral("ws://127.0.0.1:%1/live/").arg(closedPort)));
    // Declared before the device, as the cloud client is, so both outlive it.
    QStringList statusTexts;
    CloudDevice device;
    connect(&device, &ZelDeviceInterface::message, this,
            [&statusTexts](ZelDeviceInterface::ZelDeviceMessage, const QString &text) {
                statusTexts.append(text);
            });
    device.setCorvoCloud(&cloud, QStringLiteral("XY0010"));
    device.connect_websocket();
    QTRY_VERIFY_WITH_TIMEOUT(statusTexts.contains(SocketError), 10000);
    QVERIFY(!statusTexts.contains(Connected));
}

// Without a cloud client the call does nothing harmful; once there is one, it connects.
void tst_LiveChannel::beforeSetCorvoCloud()
{
    LiveDevice live;
    // Only the service starts here, because open() would already set the cloud client.
    QVERIFY(live.service.start());
    // Has to come before the call. QtTest also fails the test if the announced warning does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg,
                         "ZelCommonInterface::connect_websocket: no cloud client; "
                         "call setCorvoCloud first");
    live.device.connect_websocket();
    QVERIFY(live.device.liveSocket());
    QCOMPARE(live.device.liveSocket()->state(), QAbstractSocket::UnconnectedState);
    live.device.device_task_to_cloud();

    live.device.setCorvoCloud(live.service.cloud.data(), QStringLiteral("XY0010"));
    live.device.connect_websocket();
    // The exact list shows that the earlier attempt left no status text behind.
    QTRY_COMPARE_WITH_TIMEOUT(live.statusTexts, QStringList{Connected}, 10000);
}

void tst_LiveChannel::withoutDeviceCloudNeverOpens()
{
    CloudService service;
    QVERIFY(service.start());
    CloudDevice device;
    ZelTest::removeRecord(&device, "DEVICE_CLOUD");
    // The cloud client is set, so the removed record is the only reason left for not connecting.
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    device.connect_websocket();
    QVERIFY(device.liveSocket());
    QCOMPARE(device.liveSocket()->state(), QAbstractSocket::UnconnectedState);
    // A failed attempt would also end unconnected; the empty address shows that the socket was
    // never told to open.
    QVERIFY(device.liveSocket()->requestUrl().isEmpty());
}

// A second call reopens the socket; each signal still reaches its slot once.
void tst_LiveChannel::secondCallWiresOnce()
{
    LiveDevice live;
    QVERIFY(live.open());
    QWebSocket *socket = live.device.liveSocket();
    // Counting starts afresh, so the first connection does not add to the result.
    live.statusTexts.clear();
    live.device.connect_websocket();
    QCOMPARE(live.device.liveSocket(), socket);
    QTRY_VERIFY_WITH_TIMEOUT(live.statusTexts.contains(Connected), 10000);
    // Double wiring would append the text twice within one emission, so the count taken right
    // after the wait would show it.
    QCOMPARE(live.statusTexts.count(Connected), 1);
    // Closing the old connection may or may not be reported, but not twice.
    QVERIFY(live.statusTexts.count(Disconnected) <= 1);
}

QTEST_MAIN(tst_LiveChannel)
#include "tst_livechannel.moc"
