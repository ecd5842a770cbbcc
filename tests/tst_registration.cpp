// SPDX-License-Identifier: LGPL-3.0-or-later
#include "../fuzz/cloudclientharness.h"
#include "cloudfixture.h"
#include "linkfixture.h"
#include "testhooks_p.h"

#include <ZelDevice/zelcloudregistration.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtCore/QLoggingCategory>
#include <QtTest/QtTest>

using ZelCloudTest::CloudDevice;
using ZelCloudTest::CloudService;
using ZelCloudTest::LogCapture;
using ZelCloudTest::requestsTo;
using ZelSim::CloudRequest;
using ZelSim::CloudSimulator;

namespace {

// With this prefix the tests pick the registration's own lines out of the captured log and leave
// out those of the cloud client, which start with "CorvoCloud::".
const QString CloudLines = QStringLiteral("ZelCommonInterface::");
// Counting lines with this start counts the lookups the device began, including one that finds no
// client and never reaches the network.
const QString LookupLine = QStringLiteral("ZelCommonInterface::cloud_device_get QJsonObject");

} // namespace

// These tests follow a device object from setCorvoCloud() to its registration at the cloud
// service. That call builds the device record and sends a PATCH for the model and a GET to look
// the device up; a found device is then updated with PUT, an unknown one created with POST, and a
// lookup that failed for a passing reason is repeated after a delay. Most tests run against a
// simulated service and judge by the requests it received, the record with its mirror, and the
// captured log. Where the exact shape of a reply matters, a fake network lets the test play the
// reply by hand.
class tst_Registration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modelNumber_data();
    void modelNumber();
    void deviceRecord_data();
    void deviceRecord();
    void debugLines_data();
    void debugLines();
    void withoutDeviceCloud();
    void sequence_data();
    void sequence();
    void refusedOrBrokenLookup_data();
    void refusedOrBrokenLookup();
    void noAnswerRetriesLater();
    void refusedReplyIsNoAnswer();
    void replyBodyIsReadWhole_data();
    void lookupFailureTexts_data();
    void lookupFailureTexts();
    void replyBodyIsReadWhole();
    void retryWaitsOutsideTheHandler();
    void destroyedDeviceCancelsRetry();
    void secondSetCorvoCloudStartsAfresh();
    void destroyedWhileRequestOpen();
    void cloudClientDeletedFirst();
    void deviceInfoToCloudDoesNothing();
};

// Qt Test runs this once before the other slots. The spies on QNetworkAccessManager::finished need
// the pointer type registered to record their argument.
void tst_Registration::initTestCase()
{
    qRegisterMetaType<QNetworkReply *>();
}

// The rows show the rule: the first two characters are skipped, and up to four that follow are
// read as base-36 digits, with letters counting from 10 in either case. A character that is
// neither is not rejected but contributes its byte value minus 48, the code of '0'.
void tst_Registration::modelNumber_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("number");

    // The digits are B, 2, C, 3: 11 * 46656 + 2 * 1296 + 12 * 36 + 3 = 516243.
    QTest::newRow("A1B2C3D4") << "A1B2C3D4" << 516243;
    QTest::newRow("XY0010") << "XY0010" << 36;
    // Missing digits are not padded: the single C counts as 12, not as 12 followed by zeros.
    QTest::newRow("ABC, one digit") << "ABC" << 12;
    QTest::newRow("AB, no digits") << "AB" << 0;
    QTest::newRow("empty") << "" << 0;
    // '-' has the code 45 and so counts as -3: -3 * 36 + 1 = -107.
    QTest::newRow("AB-1, a byte below 0") << "AB-1" << -107;
    QTest::newRow("lower case") << "a1b2c3d4" << 516243;
    QTest::newRow("mixed case") << "a1B2c3D4" << 516243;
    // zzzz is the largest number four base-36 digits can give, 36^4 - 1 = 1679615; the further two
    // z are ignored.
    QTest::newRow("only four digits count") << "XYzzzzzz" << 1679615;
    // 0xE9 is 233, which as a signed byte is -23. Reading the bytes as unsigned would change the
    // number of such a code.
    QTest::newRow("byte above 127 counts signed")
        << QString(QStringLiteral("XY") + QChar(0xE9)) << -23 - 48;
    QTest::newRow("outside Latin-1 counts as ?") << QString(QStringLiteral("XY") + QChar(0x4E2D)) << 63 - 48;
    // U+0130's lower case is two characters: four such capitals are still four digits.
    QTest::newRow("capitals whose lower case is longer")
        << QString(QStringLiteral("XY") + QString(4, QChar(0x130)))
        << 15 * (36 * 36 * 36 + 36 * 36 + 36 + 1);
}

void tst_Registration::modelNumber()
{
    QFETCH(QString, code);
    QFETCH(int, number);
    QCOMPARE(ZelCommonInterface::modelNumber(code), number);
}

// A missing information record leaves its key in place with an empty text, so the record has the
// same five keys in both rows.
void tst_Registration::deviceRecord_data()
{
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("information records present") << true
                                                 << QJsonObject{{"code", "XY0010"},
                                                                {"pcb", "1234"},
                                                                {"version", "V2.1"},
                                                                {"device_id", "KT-77"},
                                                                {"online", true}};
    QTest::newRow("information records missing") << false
                                                 << QJsonObject{{"code", "XY0010"},
                                                                {"pcb", ""},
                                                                {"version", ""},
                                                                {"device_id", ""},
                                                                {"online", true}};
}

// The device record is built from the information records, as text, and mirrored.
void tst_Registration::deviceRecord()
{
    QFETCH(bool, withInfo);
    QFETCH(QJsonObject, expected);

    CloudDevice device;
    if (withInfo) {
        // Added as a number while the expected "pcb" is the text "1234": this covers the
        // conversion. The information records have to be in place before setCorvoCloud(), which
        // builds the device record from them.
        ZelTest::addRecord(&device, "PCB_ID", 1234, 0, 0, 0, ZelDeviceInterface::UnCMD);
        ZelTest::addRecord(&device, "FIRMWARE", QStringLiteral("V2.1"), 0, 0, 0,
                           ZelDeviceInterface::UnCMD);
        ZelTest::addRecord(&device, "DEVICE_ID", QStringLiteral("KT-77"), 0, 0, 0,
                           ZelDeviceInterface::UnCMD);
    }
    // Without a client nothing can be sent, yet the record is built and mirrored all the same.
    device.setCorvoCloud(nullptr, QStringLiteral("XY0010"));
    QCOMPARE(device.deviceRecord(), expected);
    QCOMPARE(device.mirror(), expected);
    // The conversion to text is meant for the information records; "online" has to stay a boolean.
    QCOMPARE(device.mirror().value("pcb").type(), QJsonValue::String);
    QCOMPARE(device.mirror().value("online").type(), QJsonValue::Bool);
}

void tst_Registration::debugLines_data()
{
    QTest::addColumn<bool>("withClient");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("shown");
    QTest::newRow("with a cloud client") << true << QString() << true;
    QTest::newRow("without a cloud client") << false << QString() << true;
    QTest::newRow("zel.cloud debug off") << true << "zel.cloud.debug=false" << false;
    QTest::newRow("every area's debug off") << true << "zel.*.debug=false" << false;
    // Shows that the lines don't belong to Qt's default category: switching that one off leaves
    // them in place.
    QTest::newRow("Qt's default category off") << false << "default.debug=false" << true;
}

// The registration's debug lines are in the category "zel.cloud", on unless a logging rule turns them off.
void tst_Registration::debugLines()
{
    QFETCH(bool, withClient);
    QFETCH(QString, rules);
    QFETCH(bool, shown);

    // Logging rules hold for the whole process. The destructor clears them even when a failed
    // check returns early from the slot; otherwise the following tests would miss the debug lines
    // they count.
    struct Rules
    {
        explicit Rules(const QString &rules) { QLoggingCategory::setFilterRules(rules); }
        ~Rules() { QLoggingCategory::setFilterRules(QString()); }
    } filter(rules);
    CloudService service;
    QVERIFY(service.start());
    CloudDevice device;
    LogCapture log;
    device.setCorvoCloud(withClient ? service.cloud.data() : nullptr, QStringLiteral("XY0010"));
    // The order is part of the check: first the model request with the number of XY0010, which is
    // 36, then the record's code, then the lookup. The lines are the same without a client, so
    // they tell what the device set out to do, not what was sent.
    QStringList expected{
        QStringLiteral("ZelCommonInterface::setCorvoCloud QJsonObject({\"code\":36})"),
        QStringLiteral("ZelCommonInterface::setCorvoCloud QJsonObject({\"code\":\"XY0010\"})"),
        QStringLiteral("ZelCommonInterface::cloud_device_get QJsonObject({\"code\":\"XY0010\"})"),
    };
    if (!shown)
        expected.clear();
    QCOMPARE(log.linesStartingWith(CloudLines), expected);
    // The sentinel is a request of the fixture's own. Once it has been answered, a request that
    // should not have been sent has had its chance to show up.
    QVERIFY(service.sentinel());
    if (withClient)
        QTRY_COMPARE_WITH_TIMEOUT(service.requestNames().size(), 3, 10000);
    else
        QCOMPARE(service.requestNames(), QStringList());
}

// Without "DEVICE_CLOUD" the record is rebuilt, and nothing is sent or logged.
void tst_Registration::withoutDeviceCloud()
{
    CloudService service;
    QVERIFY(service.start());
    CloudDevice device;
    // The device fixture brings this record along, so it has to be taken out for this case.
    ZelTest::removeRecord(&device, "DEVICE_CLOUD");
    // A leftover id makes the rebuild visible: it has to be gone after setCorvoCloud().
    device.deviceRecord().insert("id", 5);
    LogCapture log;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    QCOMPARE(device.deviceRecord().value("code").toString(), QStringLiteral("XY0010"));
    QVERIFY(!device.deviceRecord().contains("id"));
    QVERIFY(log.linesStartingWith(CloudLines).isEmpty());
    QVERIFY(service.sentinel());
    QCOMPARE(service.requestNames(), QStringList());
}

void tst_Registration::sequence_data()
{
    QTest::addColumn<CloudSimulator::LookupMode>("mode");
    QTest::addColumn<int>("creationStatus");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("id"); // -1: none stored
    QTest::addColumn<QString>("warning"); // the one warning expected, if any

    // The names stand in alphabetical order, not in the order of sending: refusedReplyIsNoAnswer
    // shows that the PATCH leaves before the GET.
    QTest::newRow("lookup 200, then update")
        << CloudSimulator::LookupMode::Found << 200
        << QStringList{"GET /api/device", "PATCH /api/device_model", "PUT /api/device"} << 42
        << QString();
    // The first lookup of a new device is answered 404: no warning.
    QTest::newRow("lookup 404, creation 200")
        << CloudSimulator::LookupMode::Create << 200
        << QStringList{"GET /api/device", "PATCH /api/device_model", "POST /api/device_model"} << 42
        << QString();
    // The lookup itself worked here. It is the failed creation that leaves the record without an
    // id and gives the warning.
    QTest::newRow("lookup 404, creation 500 (not ok)")
        << CloudSimulator::LookupMode::Create << 500
        << QStringList{"GET /api/device", "PATCH /api/device_model", "POST /api/device_model"} << -1
        << "ZelCommonInterface::cloud_device_new: POST device_model failed at the cloud service: "
           "HTTP status 500; asking again later";
    // An error status must not be taken for "unknown device": neither an update nor a creation
    // follows.
    QTest::newRow("lookup 500")
        << CloudSimulator::LookupMode::ServerError << 200
        << QStringList{"GET /api/device", "PATCH /api/device_model"} << -1
        << "ZelCommonInterface::cloud_device_get: GET device failed at the cloud service: HTTP "
           "status 500; asking again later";
}

void tst_Registration::sequence()
{
    QFETCH(CloudSimulator::LookupMode, mode);
    QFETCH(int, creationStatus);
    QFETCH(QStringList, requests);
    QFETCH(int, id);
    QFETCH(QString, warning);

    CloudService service;
    QVERIFY(service.start());
    // The simulator has to be set up before setCorvoCloud(), which sends the first requests at
    // once.
    service.simulator.setLookupMode(mode);
    service.simulator.setCreationStatus(creationStatus);
    service.simulator.setDeviceId(42);
    service.simulator.setModelId(9);
    // Has to be announced before the warning comes. Qt Test also fails the slot when an announced
    // message doesn't appear, so this checks the warning as well as hiding it.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    LogCapture log;
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    QVERIFY(finished.isValid());
    CloudDevice device;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("A1B2C3D4"));

    // Waits for as many replies as requests are expected. The sentinel below then leaves time for
    // a surplus request, which would make the list of names differ.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), requests.size(), 10000);
    QVERIFY(service.sentinel());
    QTRY_COMPARE_WITH_TIMEOUT(service.requestNames(), requests, 10000);

    // The model reply adds "device_model" in every case.
    QCOMPARE(device.deviceRecord().value("device_model"), QJsonValue(9));
    if (id >= 0)
        QCOMPARE(device.deviceRecord().value("id"), QJsonValue(id));
    else
        QVERIFY(!device.deviceRecord().contains("id"));
    // Changes made by the replies have to reach the mirror too, not just the record built at the
    // start.
    QCOMPARE(device.mirror(), device.deviceRecord());

    const QList<CloudRequest> models = requestsTo(service.simulator, "PATCH", "/api/device_model");
    // The model request carries the number worked out from the code and nothing else, while the
    // lookup below sends the code as it is.
    QCOMPARE(models.constFirst().bodyObject(), QJsonObject({{"code", 516243}}));
    const QList<CloudRequest> lookups = requestsTo(service.simulator, "GET", "/api/device");
    QCOMPARE(lookups.constFirst().query.toString(), QStringLiteral("code=A1B2C3D4"));
    // In rows without an update this loop has no rounds; the comparison of the request names above
    // already settled whether there is one. The same goes for the creations below.
    for (const CloudRequest &update : requestsTo(service.simulator, "PUT", "/api/device")) {
        QCOMPARE(update.bodyObject().value("id"), QJsonValue(42));
        QCOMPARE(update.bodyObject().value("code"), QJsonValue("A1B2C3D4"));
        QCOMPARE(update.bodyObject().value("online"), QJsonValue(true));
    }
    for (const CloudRequest &creation :
         requestsTo(service.simulator, "POST", "/api/device_model")) {
        // A new device has no id to send: the 42 found in the record afterwards came with the
        // reply to this request.
        QVERIFY(!creation.bodyObject().contains("id"));
        QCOMPARE(creation.bodyObject().value("code"), QJsonValue("A1B2C3D4"));
        QCOMPARE(creation.bodyObject().value("online"), QJsonValue(true));
    }
    // The client itself must have logged nothing, not even for the 404, which is an ordinary
    // answer for a new device.
    QCOMPARE(log.linesStartingWith(QStringLiteral("CorvoCloud::")), QStringList());
}

void tst_Registration::refusedOrBrokenLookup_data()
{
    QTest::addColumn<CloudSimulator::LookupMode>("mode");
    QTest::addColumn<bool>("askedAgain");
    QTest::addColumn<QString>("warning"); // said once, however often the lookup is asked
    QTest::newRow("403") << CloudSimulator::LookupMode::Refused << false
                         << "ZelCommonInterface::cloud_device_get: GET device refused: HTTP "
                            "status 403; the device stays unregistered";
    QTest::newRow("500") << CloudSimulator::LookupMode::ServerError << true
                         << "ZelCommonInterface::cloud_device_get: GET device failed at the "
                            "cloud service: HTTP status 500; asking again later";
    QTest::newRow("200 without an id")
        << CloudSimulator::LookupMode::Malformed << true
        << "ZelCommonInterface::cloud_device_get: GET device answered HTTP status 200 without "
           "an id; asking again later";
    // Here the warning is the client's, not the registration's, because the connection broke
    // during the answer. The test treats such warnings differently when it counts them.
    QTest::newRow("200 cut off mid-body") << CloudSimulator::LookupMode::CutOff << true
                                          << "CorvoCloud::customRequest: GET device failed: "
                                             "HTTP status 200, RemoteHostClosedError";
}

// A lookup the service refuses or answers with no usable id stores no id and sends no update;
// a transient fault asks again on the no-answer schedule, a refusal does not; either is
// warned about, a refusal once.
void tst_Registration::refusedOrBrokenLookup()
{
    QFETCH(CloudSimulator::LookupMode, mode);
    QFETCH(bool, askedAgain);
    QFETCH(QString, warning);
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(mode);
    service.simulator.setDeviceId(42);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // A refusal gets a delay of 0 on purpose: a retry that should not happen would then come at
    // once and be caught, instead of falling due after the test has ended.
    const ZelTestHooks::LookupRetryDelay delay(askedAgain ? 50 : 0);
    CloudDevice device;
    LogCapture log;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(warning), 10000);
    if (askedAgain) {
        // Three lines mean the first lookup and at least two retries, enough to show that a second
        // failure keeps the schedule going.
        QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith(LookupLine).size() >= 3, 10000);
        // The rule of warning once is checked for the registration's own text. A line that starts
        // with "CorvoCloud::" comes from the client and is not counted here.
        if (!warning.startsWith(QLatin1String("CorvoCloud::")))
            QCOMPARE(log.lines().count(warning), 1);
    } else {
        // A retry without delay would have been asked by the time these are answered.
        QVERIFY(service.sentinel());
        QVERIFY(service.sentinel());
        QCOMPARE(log.linesStartingWith(LookupLine).size(), 1);
    }
    QVERIFY(!device.deviceRecord().contains("id"));
    QVERIFY(!device.mirror().contains("id"));
    QVERIFY(service.sentinel());
    // The update needs the id from the lookup, so without one no PUT may leave.
    QCOMPARE(requestsTo(service.simulator, "PUT", "/api/device").size(), 0);

    // Once the service answers, the retries register the device.
    if (askedAgain) {
        // No new setCorvoCloud() is made: a retry already under way has to find the device and
        // store the id.
        service.simulator.setLookupMode(CloudSimulator::LookupMode::Found);
        QTRY_COMPARE_WITH_TIMEOUT(device.deviceRecord().value("id"), QJsonValue(42), 10000);
    }
}

// A lookup without an HTTP answer is sent again, with only the code, after the delay.
void tst_Registration::noAnswerRetriesLater()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(CloudSimulator::LookupMode::Silent);
    service.simulator.setDeviceId(42);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CorvoCloud::customRequest: GET "));
    const ZelTestHooks::LookupRetryDelay delay(100);
    CloudDevice device;
    LogCapture log;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    // At least two, not exactly two, since with a delay of 100 ms another retry may start before
    // the condition is looked at again.
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith(LookupLine).size() >= 2, 10000);
    // Index 1 is the first retry. By now the record has further keys, such as "pcb" and "online",
    // which must not slip into the repeated lookup.
    QCOMPARE(
        log.linesStartingWith(LookupLine).at(1),
        QStringLiteral("ZelCommonInterface::cloud_device_get QJsonObject({\"code\":\"XY0010\"})"));
    // Checked while the service still gives no answer; after the next line an id may appear at any
    // time.
    QVERIFY(!device.deviceRecord().contains("id"));

    service.simulator.setLookupMode(CloudSimulator::LookupMode::Found);
    QTRY_COMPARE_WITH_TIMEOUT(device.deviceRecord().value("id"), QJsonValue(42), 10000);
    for (const CloudRequest &lookup : requestsTo(service.simulator, "GET", "/api/device"))
        QCOMPARE(lookup.query.toString(), QStringLiteral("code=XY0010"));
}

// A reply the client refuses for its announced length is no answer, whatever its status: the
// device record gains neither "device_model" nor an "id" of 0, and the lookup is asked again.
void tst_Registration::refusedReplyIsNoAnswer()
{
    // With no delay the retry is due as soon as events are processed, which happens in the
    // QTRY_VERIFY at the end.
    const ZelTestHooks::LookupRetryDelay delay(0);
    ZelFuzz::FakeCloud fake;
    CloudDevice device;
    device.setCorvoCloud(fake.client(), QStringLiteral("A1B2C3D4"));
    // The order matters: the PATCH was sent first and is therefore the oldest open reply. Once it
    // has been aborted it no longer counts as open, and the next round gets the GET.
    for (const QByteArray &verb : {QByteArrayLiteral("PATCH"), QByteArrayLiteral("GET")}) {
        ZelFuzz::FakeCloudReply *reply = fake.network()->oldestOpen();
        QVERIFY(reply);
        QCOMPARE(reply->verb(), verb);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is over the limit of \\d+; aborted$"));
        reply->head(200, {{"Content-Length", "99999999999"}});
        // Checked straight after the headers, without body data and without running events: the
        // announced length alone has to be enough for the client to give up.
        QVERIFY(reply->aborted());
    }
    QVERIFY(!device.deviceRecord().contains("device_model"));
    QVERIFY(!device.deviceRecord().contains("id"));
    QTRY_VERIFY(fake.network()->oldestOpen());
    // Both first requests are closed by now, so an open reply is a new one. It has to be the
    // lookup; the model request is not repeated ahead of it.
    QCOMPARE(fake.network()->oldestOpen()->verb(), QByteArrayLiteral("GET"));
}

void tst_Registration::replyBodyIsReadWhole_data()
{
    QTest::addColumn<int>("padding"); // bytes of a text before the id
    QTest::addColumn<int>("parts"); // the body arrives in this many pieces
    QTest::newRow("small, one piece") << 0 << 1;
    QTest::newRow("40 KiB, three pieces") << 40 * 1024 << 3;
    QTest::newRow("1 MiB, seven pieces") << 1024 * 1024 << 7;
}

// The lookup's id is read from the whole body, however long and however it arrived.
void tst_Registration::replyBodyIsReadWhole()
{
    QFETCH(int, padding);
    QFETCH(int, parts);
    ZelFuzz::FakeCloud fake;
    CloudDevice device;
    device.setCorvoCloud(fake.client(), QStringLiteral("A1B2C3D4"));
    // The model's reply is older than the lookup's. Closing it first makes the lookup the oldest
    // open reply.
    fake.network()->oldestOpen()->finish(QNetworkReply::OperationCanceledError); // the model
    ZelFuzz::FakeCloudReply *lookup = fake.network()->oldestOpen();
    QVERIFY(lookup);
    QCOMPARE(lookup->verb(), QByteArrayLiteral("GET"));
    // The id stands behind the padding, at the very end of the body, so a reader that stops early
    // would not find it.
    const QByteArray body = R"({"pad":")" + QByteArray(padding, 'x') + R"(","id":42})";
    // No length is announced, so the client can't learn from the headers how much is to come.
    lookup->head(200, {});
    // Rounding up gives exactly the wanted number of pieces. With 40 KiB of padding the body has
    // 40978 bytes: 40978 / 3 + 1 = 13660, hence two pieces of 13660 and a last one of 13658.
    // Without the + 1 a remainder would make a fourth piece.
    const int piece = body.size() / parts + 1;
    for (int at = 0; at < body.size(); at += piece)
        lookup->deliver(body.mid(at, piece));
    lookup->finish(QNetworkReply::NoError);
    // Read without waiting: the id has to be stored by the time finish() returns.
    QCOMPARE(device.deviceRecord().value("id").toInt(), 42);
}

// "httpStatus" is the status of a complete answer. It stays 0 when no status line came, and also
// when one came but the answer broke off, so in those rows it differs from "status".
void tst_Registration::lookupFailureTexts_data()
{
    QTest::addColumn<int>("status"); // the status line that came; 0 for none
    QTest::addColumn<QNetworkReply::NetworkError>("error"); // how the reply ended
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("httpStatus");
    using E = QNetworkReply;
    QTest::newRow("connection refused")
        << 0 << E::ConnectionRefusedError
        << "GET device: the cloud service's host refused the connection" << 0;
    QTest::newRow("host not found")
        << 0 << E::HostNotFoundError << "GET device: the cloud service's host was not found" << 0;
    QTest::newRow("closed without an answer")
        << 0 << E::RemoteHostClosedError
        << "GET device: the cloud service closed the connection without an answer" << 0;
    QTest::newRow("timed out") << 0 << E::TimeoutError
                               << "GET device: no answer from the cloud service in time" << 0;
    // The same error gives two different texts: without a status line it reads as a missing
    // answer, while the later row with status 200 says that the answer was given up on before it
    // was whole.
    QTest::newRow("given up on before a status")
        << 0 << E::OperationCanceledError << "GET device: no answer from the cloud service in time"
        << 0;
    QTest::newRow("no secure connection")
        << 0 << E::SslHandshakeFailedError
        << "GET device: no secure connection to the cloud service" << 0;
    QTest::newRow("another network error") << 0 << E::ProtocolInvalidOperationError
                                           << "GET device: no answer from the cloud service" << 0;
    QTest::newRow("cut off after its status")
        << 200 << E::RemoteHostClosedError << "GET device: the answer (HTTP status 200) was cut off"
        << 0;
    QTest::newRow("given up on after its status")
        << 200 << E::OperationCanceledError
        << "GET device: the answer (HTTP status 200) was given up on before it was whole" << 0;
    QTest::newRow("500") << 500 << E::InternalServerError
                         << "GET device failed at the cloud service: HTTP status 500" << 500;
    QTest::newRow("503") << 503 << E::ServiceUnavailableError
                         << "GET device failed at the cloud service: HTTP status 503" << 503;
    QTest::newRow("401") << 401 << E::AuthenticationRequiredError
                         << "GET device refused: HTTP status 401" << 401;
    // The reply ends without a network error, so the failure has to be recognised from the status
    // alone.
    QTest::newRow("302") << 302 << E::NoError << "GET device answered HTTP status 302" << 302;
}

// A lookup that fails says what happened, in words and as the HTTP status.
void tst_Registration::lookupFailureTexts()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, failure);
    QFETCH(int, httpStatus);
    ZelFuzz::FakeCloud fake;
    CloudDevice device;
    // Created before setCorvoCloud(), so the object exists when the lookup fails; its two getters
    // are what this test is about.
    ZelCloudRegistration registration(&device);
    // The pattern fits a warning with whatever text, since the table fixes the failure text and
    // not the log line. Still, one warning has to come or the slot fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
    device.setCorvoCloud(fake.client(), QStringLiteral("A1B2C3D4"));
    fake.network()->oldestOpen()->finish(QNetworkReply::OperationCanceledError); // the model
    ZelFuzz::FakeCloudReply *lookup = fake.network()->oldestOpen();
    QVERIFY(lookup);
    // A status of 0 stands for the rows in which the reply ends without a status line.
    lookup->head(status, {});
    lookup->finish(error);
    QCOMPARE(registration.failureString(), failure);
    QCOMPARE(registration.httpStatus(), httpStatus);
}

// The wait before a retry runs no event loop of its own: the handler returns at once.
void tst_Registration::retryWaitsOutsideTheHandler()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(CloudSimulator::LookupMode::Silent);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CorvoCloud::customRequest: GET "));
    const ZelTestHooks::LookupRetryDelay delay(200);
    CloudDevice device;

    // An event loop started inside a handler would raise the level above this starting value for
    // as long as it runs.
    const int baseLevel = QThread::currentThread()->loopLevel();
    int deepest = baseLevel;
    QTimer watch;
    // Much shorter than the delay of 200 ms, so the timer would fire many times inside a nested
    // loop and record its level.
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this,
            [&deepest]() { deepest = qMax(deepest, QThread::currentThread()->loopLevel()); });
    watch.start();
    LogCapture log;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    // The second lookup line proves that a whole wait has passed under observation; without it the
    // level check would say nothing.
    QTRY_VERIFY_WITH_TIMEOUT(log.linesStartingWith(LookupLine).size() >= 2, 10000);
    QCOMPARE(deepest, baseLevel);
}

// Two devices wait for a retry; the first, whose wait ends first, is deleted. When the second
// one's retry has left, the first has sent nothing.
void tst_Registration::destroyedDeviceCancelsRetry()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(CloudSimulator::LookupMode::Silent);
    // Two identical announcements, one for the unanswered lookup of each device, because an
    // announcement covers a single message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CorvoCloud::customRequest: GET "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CorvoCloud::customRequest: GET "));
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    QVERIFY(finished.isValid());
    LogCapture log;

    ZelTestHooks::LookupRetryDelay delay(300);
    // Created on the heap so that it can be deleted in the middle of the test.
    QPointer<CloudDevice> first(new CloudDevice);
    first->setCorvoCloud(service.cloud.data(), QStringLiteral("FIRST1"));
    // Two finished replies are the model's and the failed lookup's, so from here on the first
    // device is waiting for its retry. The count of 4 below says the same of the second.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);

    CloudDevice second;
    second.setCorvoCloud(service.cloud.data(), QStringLiteral("SECOND"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 10000);
    delete first.data();
    // The first device's earlier lines contain its code as well, so only lines logged after its
    // deletion are searched.
    const int linesBefore = log.lines().size();

    const QString secondRetry = LookupLine + QStringLiteral("({\"code\":\"SECOND\"})");
    // The second device began to wait later than the first. When its retry is logged, the first
    // one's would have been due already.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().mid(linesBefore).contains(secondRetry), 10000);
    for (const QString &line : log.lines().mid(linesBefore))
        QVERIFY2(!line.contains("FIRST1"), qPrintable(line));
    delay.set(60000);
}

// A new setCorvoCloud starts from a fresh record: the ids return only with the new replies.
void tst_Registration::secondSetCorvoCloudStartsAfresh()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setDeviceId(42);
    service.simulator.setModelId(9);
    CloudDevice device;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    QTRY_VERIFY_WITH_TIMEOUT(
        device.mirror().contains("id") && device.mirror().contains("device_model"), 10000);

    // Holding the replies back gives the test time to look at the record before an answer has
    // filled in the ids again.
    service.simulator.setHoldReplies(true);
    // A number other than 42, so that an id left from the first registration can't pass for the
    // new one.
    service.simulator.setDeviceId(43);
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0011"));
    // Neither "id" nor "device_model" is listed, so the comparison fails if either survives from
    // the first round.
    const QJsonObject fresh{
        {"code", "XY0011"}, {"pcb", ""}, {"version", ""}, {"device_id", ""}, {"online", true}};
    QCOMPARE(device.deviceRecord(), fresh);
    QCOMPARE(device.mirror(), fresh);

    service.simulator.setHoldReplies(false);
    QTRY_COMPARE_WITH_TIMEOUT(device.mirror().value("id"), QJsonValue(43), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(device.mirror().value("device_model"), QJsonValue(9), 10000);
}

// Replies that arrive after their device object was deleted touch nothing.
void tst_Registration::destroyedWhileRequestOpen()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setHoldReplies(true);
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    QVERIFY(finished.isValid());
    QPointer<CloudDevice> device(new CloudDevice);
    device->setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    // Both requests have to be at the service before the device is deleted, otherwise no reply
    // would be left to arrive late.
    QTRY_COMPARE_WITH_TIMEOUT(service.simulator.requests().size(), 2, 10000);

    delete device.data();
    service.simulator.setHoldReplies(false);
    // The replies still finish, as they belong to the client's network object and not to the
    // deleted device.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
    QVERIFY(service.sentinel());
    // The lookup's 200 would have led to an update, had its handler reached the device.
    QCOMPARE(service.requestNames(), QStringList({"GET /api/device", "PATCH /api/device_model"}));
}

// The host may delete its cloud client before the device object: a retry that comes due
// afterwards, and later work records, find no client and send nothing.
void tst_Registration::cloudClientDeletedFirst()
{
    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(CloudSimulator::LookupMode::Silent);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CorvoCloud::customRequest: GET "));
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    QVERIFY(finished.isValid());
    const ZelTestHooks::LookupRetryDelay delay(100);
    CloudDevice device;
    LogCapture log;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    // The model's reply and the failed lookup are over, so a retry is scheduled when the client is
    // deleted in the next line.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 10000);
    service.cloud.reset();

    // The second lookup line shows that the retry came due although its client was gone.
    QTRY_COMPARE_WITH_TIMEOUT(log.linesStartingWith(LookupLine).size(), 2, 10000);
    // The lookup never succeeded, so the id is put in by hand. For the two calls that follow, the
    // test asks no more than that they return without a client to send to.
    device.deviceRecord().insert("id", 1);
    device.device_task_record_to_cloud();
    device.connect_websocket();
}

void tst_Registration::deviceInfoToCloudDoesNothing()
{
    CloudService service;
    QVERIFY(service.start());
    CloudDevice device;
    device.setCorvoCloud(service.cloud.data(), QStringLiteral("XY0010"));
    QTRY_VERIFY_WITH_TIMEOUT(device.mirror().contains("id"), 10000);
    QVERIFY(service.sentinel());
    // Waits until the registration is complete, with lookup, model and update, so that a late
    // request of its own isn't blamed on the call under test.
    QTRY_COMPARE_WITH_TIMEOUT(service.requestNames().size(), 3, 10000);
    const QJsonObject before = device.mirror();

    device.device_info_to_cloud();
    QVERIFY(service.sentinel());
    // Three registration requests and the two sentinels make five. The simulator counts the
    // sentinels, while requestNames() leaves them out and stays at three.
    QTRY_COMPARE_WITH_TIMEOUT(service.simulator.requests().size(), 5, 10000);
    QCOMPARE(service.requestNames().size(), 3);
    QCOMPARE(device.mirror(), before);
}

// As the test class is defined in this .cpp file, its moc output has to be included after it.
QTEST_MAIN(tst_Registration)
#include "tst_registration.moc"
