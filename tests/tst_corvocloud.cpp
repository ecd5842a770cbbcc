// SPDX-License-Identifier: LGPL-3.0-or-later
#include "../fuzz/cloudclientharness.h"
#include "cloudfixture.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

using ZelCloudTest::CloudService;
using ZelSim::CloudRequest;
using ZelSim::CloudSimulator;

namespace {

// What a reply handler saw, written by the function that recordInto returns. A test passes that
// function to customRequest, waits until calls reaches 1 and then compares the other fields. It
// stays on the test's stack, so it has to outlive the request that refers to it.
struct Outcome
{
    // A count rather than a flag, so that a handler run twice for one request is noticed.
    int calls = 0;
    bool ok = false;
    // Stays -1 until the handler runs. A reply that ended without an HTTP status gives 0, since
    // the missing attribute is an invalid QVariant and toInt makes 0 of it.
    int status = -1;
    QByteArray body;
    // Becomes null by itself when the reply is destroyed, which is how the tests observe that the
    // client deletes it.
    QPointer<QNetworkReply> reply;
};

// The returned handler keeps only the pointer, so outcome must stay valid for as long as the
// request can still finish.
CorvoCloud::ReplyHandler recordInto(Outcome *outcome)
{
    return [outcome](QNetworkReply *reply, bool ok) {
        ++outcome->calls;
        outcome->ok = ok;
        outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply may already be closed, and reading a closed device logs a warning of
        // its own. Such a reply is recorded with an empty body.
        outcome->body = reply->isReadable() ? reply->readAll() : QByteArray();
        outcome->reply = reply;
    };
}

// A service that answers every request with one reply of bodyBytes, streamed as the socket
// drains (never held whole), its length announced or not, or dripped one byte per dripMs.
class RawReplyServer : public QObject
{
public:
    // A dripMs of 0 sends as fast as the socket drains; the announced length matters only for the
    // header, not for how much is sent.
    RawReplyServer(qint64 bodyBytes, bool announced, int dripMs)
        : m_bodyBytes(bodyBytes), m_announced(announced), m_dripMs(dripMs)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes all waiting connections at once, as more than one may be queued by the time
            // the signal is handled.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    // Starts listening on the first call, on a port the system picks. The port is unknown before
    // that, so clients must get their address from here.
    QUrl url()
    {
        if (!m_server.isListening())
            m_server.listen(QHostAddress::LocalHost);
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(m_server.serverPort()));
    }
    // Body bytes handed to the sockets over all connections, without the header. They may still be
    // in a send buffer, so this is an upper bound for what reached the client.
    qint64 sent = 0;

private:
    void answer(QTcpSocket *socket)
    {
        socket->readAll();
        // readyRead can fire several times for one request, for instance when header and body
        // arrive apart. The mark on the socket keeps a second reply from being started.
        if (socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        QByteArray head("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        // Without this header the client cannot know the size in advance; the end of the body is
        // then the closing of the connection, which pump brings about after the last byte.
        if (m_announced)
            head += "Content-Length: " + QByteArray::number(m_bodyBytes) + "\r\n";
        socket->write(head + "Connection: close\r\n\r\n");
        if (m_dripMs > 0) {
            // A child of the socket, so the timer ends with the connection. The return below keeps
            // the refill on bytesWritten from being set up, which would send the rest at full
            // speed.
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [this, socket] { pump(socket, 1); });
            drip->start(m_dripMs);
            return;
        }
        // Refills the send buffer each time some of it has gone out. A 64 KiB chunk is added only
        // below 256 KiB, so the buffer stays under 320 KiB even for a body of 1 GiB.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            if (socket->bytesToWrite() < 256 * 1024)
                pump(socket, 64 * 1024);
        });
        pump(socket, 64 * 1024);
    }
    // Sends up to the given number of bytes of what this connection still owes. The progress is
    // kept in a property of the socket, so connections do not disturb each other's count.
    void pump(QTcpSocket *socket, qint64 bytes)
    {
        const qint64 left = m_bodyBytes - socket->property("sent").toLongLong();
        // Timer ticks and bytesWritten signals can still arrive after the last byte or after the
        // client has aborted; both cases end here.
        if (left <= 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The last chunk may be shorter: a body of 16777217 bytes goes out as 256 chunks of 65536
        // and one of a single byte.
        const qint64 n = qMin(left, bytes);
        socket->write(QByteArray(int(n), 'x'));
        socket->setProperty("sent", socket->property("sent").toLongLong() + n);
        sent += n;
        // disconnectFromHost first writes out what is buffered and then closes, so the tail of the
        // body is not lost.
        if (n == left)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    qint64 m_bodyBytes;
    bool m_announced;
    int m_dripMs;
};

} // namespace

// Each test creates its own client, so no setting or request carries over to the next. Tests with
// a matching _data function run once for each of its rows.
class tst_CorvoCloud : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy stores signal arguments as QVariants. emptyHandler spies on a signal that carries
    // a QNetworkReply pointer, so the type is registered before the tests start.
    void initTestCase() { qRegisterMetaType<QNetworkReply *>(); }
    void requestShape_data();
    void requestShape();
    void handlerOutcome_data();
    void handlerOutcome();
    void emptyHandler();
    void bearerToken_data();
    void bearerToken();
    void transferTimeout();
    void replyBodyCap_data();
    void replyBodyCap();
    void drippingReplyMeetsDeadline();
    void endedRequestsLeaveNoTimer();
    void addressTexts();
};

void tst_CorvoCloud::requestShape_data()
{
    QTest::addColumn<QString>("basePath");
    // A plain string literal is streamed into a row as a QString. The rows therefore wrap the verb
    // in QByteArray to match this column, as a wrong type stops the test.
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedQuery");
    QTest::addColumn<bool>("jsonBody");

    // Holds a text, a boolean and a number, so that the body comparison covers three kinds of JSON
    // value.
    const QJsonObject record{{"code", "XY0010"}, {"online", true}, {"id", 42}};
    QTest::newRow("GET text as query item") << "/api/" << QByteArray("GET") << "device"
                                            << QJsonObject{{"code", "XY0010"}} << "/api/device"
                                            << "code=XY0010" << false;
    QTest::newRow("GET number as query item") << "/api/" << QByteArray("GET") << "device"
                                              << QJsonObject{{"code", 516243}} << "/api/device"
                                              << "code=516243" << false;
    QTest::newRow("GET text needing escapes") << "/api/" << QByteArray("GET") << "device"
                                              << QJsonObject{{"code", "A&B=C D"}} << "/api/device"
                                              << "code=A&B=C D" << false;
    // Resolving "device" against "/api" by the usual URL rules would replace the last segment and
    // give "/device". The expected "/api/device" shows that the client must treat the base as a
    // directory.
    QTest::newRow("base without final slash keeps its path")
        << "/api" << QByteArray("GET") << "device" << QJsonObject{{"code", "X"}} << "/api/device"
        << "code=X" << false;
    QTest::newRow("PUT as JSON body")
        << "/api/" << QByteArray("PUT") << "device" << record << "/api/device" << QString() << true;
    QTest::newRow("PATCH as JSON body")
        << "/api/" << QByteArray("PATCH") << "device_model" << QJsonObject{{"code", 36}}
        << "/api/device_model" << QString() << true;
    QTest::newRow("POST as JSON body") << "/api/" << QByteArray("POST") << "device_work_records"
                                       << record << "/api/device_work_records" << QString() << true;
}

void tst_CorvoCloud::requestShape()
{
    QFETCH(QString, basePath);
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedQuery);
    QFETCH(bool, jsonBody);

    CloudSimulator service;
    QVERIFY(service.start());
    QUrl base = service.restUrl();
    // Only the path is replaced; host and port still lead to the simulator, which must be started
    // before they are known.
    base.setPath(basePath);
    CorvoCloud cloud(base, service.wsUrl());
    Outcome outcome;
    cloud.customRequest(path, verb, body, recordInto(&outcome));
    // The test goes on only when the client has reported the end and the service has recorded the
    // request, so the details below are complete.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, 10000);

    const CloudRequest request = service.requests().constFirst();
    QCOMPARE(request.method, verb);
    QCOMPARE(request.path, expectedPath);
    if (jsonBody) {
        QVERIFY(request.query.isEmpty());
        QCOMPARE(request.contentType, QByteArray("application/json"));
        const QJsonDocument sent = QJsonDocument::fromJson(request.body);
        // fromJson returns a null document for invalid JSON, so broken output fails here rather
        // than as a puzzling difference between objects.
        QVERIFY(sent.isObject());
        QCOMPARE(sent.object(), body);
        // Compact: no blanks or line breaks on the wire.
        QVERIFY(!request.body.contains(' ') && !request.body.contains('\n'));
    } else {
        // Percent escapes are turned back before comparing, so the rows can hold readable text
        // such as "code=A&B=C D".
        QCOMPARE(request.query.toString(QUrl::FullyDecoded), expectedQuery);
        QVERIFY(request.body.isEmpty());
    }
}

void tst_CorvoCloud::handlerOutcome_data()
{
    QTest::addColumn<CloudSimulator::LookupMode>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200") << CloudSimulator::LookupMode::Found << "device" << true << 200
                         << QByteArray("{\"id\":7}");
    QTest::newRow("404") << CloudSimulator::LookupMode::Create << "device" << false << 404
                         << QByteArray("{}");
    QTest::newRow("500") << CloudSimulator::LookupMode::ServerError << "device" << false << 500
                         << QByteArray("{}");
    QTest::newRow("unknown path") << CloudSimulator::LookupMode::Found << "nothing" << false << 404
                                  << QByteArray("{}");
    // The connection ends without a status line: the handler still runs, with ok false, status 0
    // and an empty body.
    QTest::newRow("no HTTP answer")
        << CloudSimulator::LookupMode::Silent << "device" << false << 0 << QByteArray();
}

// The handler runs once with the finished, unread reply; the client deletes the reply after.
void tst_CorvoCloud::handlerOutcome()
{
    QFETCH(CloudSimulator::LookupMode, mode);
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    CloudService service;
    QVERIFY(service.start());
    service.simulator.setLookupMode(mode);
    // The id that the "200" row expects back in its body.
    service.simulator.setDeviceId(7);
    // A status is the handler's to judge; only no answer is said by the client.
    if (status == 0)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^CorvoCloud::customRequest: GET ")));
    ZelCloudTest::LogCapture log;
    Outcome outcome;
    service.cloud->customRequest(path, "GET", QJsonObject{{"code", "XY0010"}},
                                 recordInto(&outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    // The reply goes away only once control is back in the event loop. The count is compared again
    // after that, so a late second call of the handler would show.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.reply.isNull(), 10000);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("CorvoCloud::")).size(), status == 0 ? 1 : 0);
}

void tst_CorvoCloud::emptyHandler()
{
    CloudService service;
    QVERIFY(service.start());
    // With no handler there is no Outcome to wait for, so the manager's finished signal tells when
    // the request is over.
    QSignalSpy finished(service.network(), &QNetworkAccessManager::finished);
    QVERIFY(finished.isValid());
    service.cloud->customRequest("device", "PUT", QJsonObject{{"id", 1}});
    QVERIFY(finished.wait(10000));
    // The manager's replies are its children. None left means that the client deletes a reply even
    // when no handler was given.
    QTRY_VERIFY_WITH_TIMEOUT(service.network()->findChildren<QNetworkReply *>().isEmpty(), 10000);
    QCOMPARE(ZelCloudTest::requestsTo(service.simulator, "PUT", "/api/device").size(), 1);

    // Without a handler nobody else sees a refusal: the client says it.
    QTest::ignoreMessage(QtWarningMsg,
                         "CorvoCloud::customRequest: PUT nothing failed: HTTP status 404, "
                         "ContentNotFoundError");
    service.cloud->customRequest("nothing", "PUT", QJsonObject{{"id", 1}});
    QVERIFY(finished.wait(10000));
}

void tst_CorvoCloud::bearerToken_data()
{
    // The token texts in the rows contain the two fragments that bearerToken searches the logs
    // for. A row with a different token needs its fragment added there, or a leak of it would
    // pass.
    QTest::addColumn<QString>("serviceToken");
    QTest::addColumn<QString>("clientToken");
    QTest::addColumn<int>("status");

    QTest::newRow("matching token") << "s3cret-token"
                                    << "s3cret-token" << 200;
    QTest::newRow("no token") << "s3cret-token" << QString() << 401;
    QTest::newRow("wrong token") << "s3cret-token"
                                 << "guess-token" << 401;
    QTest::newRow("service without token") << QString() << "s3cret-token" << 200;
}

// The token is sent as a bearer header and appears in no log line, failures included.
void tst_CorvoCloud::bearerToken()
{
    QFETCH(QString, serviceToken);
    QFETCH(QString, clientToken);
    QFETCH(int, status);

    CloudService service;
    QVERIFY(service.start());
    service.simulator.setAccessToken(serviceToken);
    service.cloud->setAccessToken(clientToken);
    QStringList serviceLog;
    // The service's log is collected too, so the search at the end covers both sides of the
    // connection.
    connect(&service.simulator, &CloudSimulator::logLine, this,
            [&serviceLog](const QString &line) { serviceLog.append(line); });
    ZelCloudTest::LogCapture log;
    Outcome outcome;
    service.cloud->customRequest("device_model", "PATCH", QJsonObject{{"code", 36}},
                                 recordInto(&outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.ok, status == 200);
    QTRY_COMPARE_WITH_TIMEOUT(service.simulator.requests().size(), 1, 10000);
    // The same refusal without a handler is warned about by the client.
    if (status != 200) {
        // The handler above keeps the client quiet about the refusal. This second request provokes
        // the client's own warning, the line most likely to carry request details, so that it is
        // searched as well.
        service.cloud->customRequest("device_model", "PATCH", QJsonObject{{"code", 36}});
        QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith("CorvoCloud::customRequest").isEmpty(),
                                 10000);
    }
    for (const QString &line : log.lines() + serviceLog) {
        QVERIFY2(!line.contains("s3cret") && !line.contains("guess"), qPrintable(line));
        QVERIFY2(!line.contains("Bearer"), qPrintable(line));
    }
}

// A service that never answers does not hold a request forever.
void tst_CorvoCloud::transferTimeout()
{
    CloudService service;
    QVERIFY(service.start());
    // The connection is accepted but no reply comes, so only the time-out set next can end the
    // request, well within the 10 seconds waited for below.
    service.simulator.setHoldReplies(true);
    service.cloud->setTransferTimeout(200);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^CorvoCloud::customRequest")));
    Outcome outcome;
    service.cloud->customRequest("device", "GET", QJsonObject{{"code", "X"}}, recordInto(&outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
    QVERIFY(!outcome.ok);
    // No status line ever arrived, so the attribute is unset and reads as 0.
    QCOMPARE(outcome.status, 0);
    service.simulator.setHoldReplies(false);
}

void tst_CorvoCloud::replyBodyCap_data()
{
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("taken");

    // 16777216 bytes, the limit that replyBodyCap expects in the client's warning. The first two
    // rows fix the boundary: exactly this size is accepted, one byte more is not.
    const qint64 cap = 16 * 1024 * 1024;
    QTest::newRow("at the cap") << cap << true << true;
    QTest::newRow("one byte over, announced") << cap + 1 << true << false;
    QTest::newRow("1 GiB, announced") << (qint64(1) << 30) << true << false;
    // No length in the header, so the client can notice the excess only by counting what arrives.
    QTest::newRow("1 GiB, not announced") << (qint64(1) << 30) << false << false;
}

// A reply far larger than any the service sends is cut off while it arrives, not buffered.
void tst_CorvoCloud::replyBodyCap()
{
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, announced);
    QFETCH(bool, taken);

    RawReplyServer server(bodyBytes, announced, 0);
    CorvoCloud cloud(server.url(), QUrl("ws://127.0.0.1:1/"));
    // Announced before the request starts, because an ignoreMessage that is never matched fails
    // the test. The accepted row expects no warning and so must not register one.
    if (!taken)
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^CorvoCloud::customRequest: GET device: reply body "
                               "of at least \\d+ bytes is over the limit of "
                               "16777216; aborted$"));
    Outcome outcome;
    cloud.customRequest("device", "GET", QJsonObject{{"code", "X"}}, recordInto(&outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 60000);
    QCOMPARE(outcome.ok, taken);
    // A reply cut off at the limit hands nothing over: the handler gets no partial body.
    QCOMPARE(outcome.body.size(), taken ? int(bodyBytes) : 0);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.reply.isNull(), 10000);
    QCOMPARE(outcome.calls, 1);
    // Cut off near the cap, not after the whole body went over the wire.
    QVERIFY2(taken || server.sent < 64 * 1024 * 1024, qPrintable(QString::number(server.sent)));
}

// The transfer time-out restarts with every byte; the request's own deadline does not.
void tst_CorvoCloud::drippingReplyMeetsDeadline()
{
    // One byte every 20 ms makes 100000 bytes last 2000 seconds.
    RawReplyServer server(100000, true, 20);
    CorvoCloud cloud(server.url(), QUrl("ws://127.0.0.1:1/"));
    // With a byte every 20 ms this limit of 200 ms is not reached while the drip runs, so the 500
    // ms deadline is what ends the request, after some 25 bytes.
    cloud.setTransferTimeout(200);
    cloud.setRequestDeadline(500);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^CorvoCloud::customRequest: PUT device: no complete "
                                            "reply within 500 ms; aborted$"));
    Outcome outcome;
    cloud.customRequest("device", "PUT", QJsonObject{{"id", 1}}, recordInto(&outcome));
    // Whole, the body would take over half an hour.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 20000);
    QVERIFY(!outcome.ok);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.reply.isNull(), 10000);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(server.sent < 100000);
}

// Both addresses come back as the text they were built from, with port and final slash kept.
void tst_CorvoCloud::addressTexts()
{
    CorvoCloud cloud(QUrl("http://127.0.0.1:8080/api/"), QUrl("ws://127.0.0.1:8081/live/"));
    QCOMPARE(cloud.url(), QStringLiteral("http://127.0.0.1:8080/api/"));
    QCOMPARE(cloud.ws(), QStringLiteral("ws://127.0.0.1:8081/live/"));
}

// The generated main needs only the class declaration, so a test's definition may follow it.
QTEST_MAIN(tst_CorvoCloud)
// A request's deadline goes with its reply: requests that ended long before their deadline
// leave no timer waiting for it (a host that asks often would gather thousands).
void tst_CorvoCloud::endedRequestsLeaveNoTimer()
{
    ZelFuzz::FakeCloud fake;
    // Qt makes the hidden object behind a functor-based QTimer::singleShot a child of the event
    // dispatcher. Counting the dispatcher's children therefore counts such timers still waiting.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Deletions left over from earlier tests are carried out first, or they would lower the count
    // later and hide a leftover timer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = dispatcher->children().size();
    int handled = 0;
    for (int i = 0; i < 100; ++i) {
        fake.client()->customRequest(QStringLiteral("device"), "GET", {},
                                     [&handled](QNetworkReply *, bool) { ++handled; });
        // The earlier requests of the loop are already finished, so the oldest open reply belongs
        // to the request just made.
        ZelFuzz::FakeCloudReply *reply = fake.network()->oldestOpen();
        QVERIFY(reply);
        reply->head(200, {});
        reply->finish(QNetworkReply::NoError);
    }
    // Compared without waiting, so a handler has to have run by the time finish returns.
    QCOMPARE(handled, 100);
    // Carries out the deferred deletions of the replies now, without an event loop. Whatever is
    // tied to a reply goes with it; one timer left per request would raise the count by 100.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(dispatcher->children().size(), before);
}

#include "tst_corvocloud.moc"
