// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudsimulator.h"

#include "liveendpoint.h"
#include "restserver.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZelSim {

namespace {

// Plays a cloud service: serve() runs on a REST thread, checks the token, has answer() build the
// reply from the current settings, queues record() to the Qt thread and then waits while replies
// are held. The setters change those settings under the mutex, so a test can steer answers while
// requests are running. Records and live texts belong to the Qt thread and need no lock. start()
// binds both ports before it launches the listening thread, and the destructor releases held
// replies before it joins that thread.
constexpr size_t MaxRequestBytes = 16 * 1024 * 1024;
constexpr int LogTextChars = 160;

QString shortened(const QString &text)
{
    return text.size() <= LogTextChars ? text : text.left(LogTextChars) + QLatin1String("...");
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// A body that is not JSON, or is JSON but no object, gives an empty object.
QJsonObject CloudRequest::bodyObject() const
{
    return QJsonDocument::fromJson(body).object();
}

class CloudSimulator::Private
{
public:
    explicit Private(CloudSimulator *q) : q(q) { }

    void serve(const httplib::Request &request, httplib::Response &response);
    // Locks mutex itself, so the caller must not hold it: std::mutex cannot be locked twice by one
    // thread.
    void answer(const QByteArray &method, const QString &path, const QUrlQuery &query,
                const QJsonObject &body, httplib::Response &response);
    void record(const CloudRequest &request);

    CloudSimulator *q;

    // Shared with the REST threads, guarded by mutex.
    std::mutex mutex;
    // Must be notified after a change to hold or stopping, or a waiting REST thread sleeps on.
    std::condition_variable released;
    LookupMode lookupMode = LookupMode::Found;
    int creationStatus = 200;
    int deviceId = 1;
    int modelId = 1;
    QByteArray token;
    QSet<QString> created;
    bool hold = false;
    bool stopping = false;

    // Qt thread only.
    RestServer rest;
    std::thread restThread;
    // Lets start() stop waiting when listening ends before the server was ever seen running.
    std::atomic<bool> listenEnded{false};
    quint16 restPort = 0;
    LiveEndpoint live;
    QTimer liveTimer;
    int liveSequence = 0;
    QList<CloudRequest> requests;
    QList<LiveText> liveTexts;
};

void CloudSimulator::Private::serve(const httplib::Request &request, httplib::Response &response)
{
    CloudRequest recorded;
    recorded.method = QByteArray::fromStdString(request.method);
    recorded.path = QString::fromStdString(request.path);
    // Taken from the raw target so that QUrlQuery splits before decoding: code=A%26B stays one
    // item and later reads as A&B.
    const std::string::size_type mark = request.target.find('?');
    if (mark != std::string::npos)
        recorded.query = QUrlQuery(QString::fromStdString(request.target.substr(mark + 1)));
    recorded.contentType = QByteArray::fromStdString(request.get_header_value("Content-Type"));
    recorded.body = QByteArray::fromStdString(request.body);

    bool authorised;
    {
        std::lock_guard<std::mutex> lock(mutex);
        authorised = token.isEmpty()
            || request.get_header_value("Authorization") == ("Bearer " + token).toStdString();
    }
    if (authorised) {
        answer(recorded.method, recorded.path, recorded.query, recorded.bodyObject(), response);
    } else {
        response.status = 401;
        response.set_content("{}", "application/json");
    }
    // For CutOff this is 200, the status announced, although the body never arrives whole.
    recorded.status = RestServer::answerLeft() ? 0 : response.status;

    // Recorded before any held answer leaves, so a test can see the request while it waits.
    QMetaObject::invokeMethod(
        q, [this, recorded]() { record(recorded); }, Qt::QueuedConnection);

    // The reply is already built, so settings changed while it is held do not alter it. The server
    // sends it once this function returns.
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [this]() { return !hold || stopping; });
}

void CloudSimulator::Private::answer(const QByteArray &method, const QString &path,
                                     const QUrlQuery &query, const QJsonObject &body,
                                     httplib::Response &response)
{
    // Held for the whole function so that one request sees one consistent set of settings.
    std::lock_guard<std::mutex> lock(mutex);
    // Stays for a method and path not matched below, with {} as the body.
    int status = 404;
    QJsonObject reply;
    if (method == "GET" && path == QLatin1String("/api/device")) {
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        switch (lookupMode) {
        case LookupMode::Found:
            status = 200;
            break;
        case LookupMode::Create:
            status = created.contains(code) ? 200 : 404;
            break;
        case LookupMode::ServerError:
            status = 500;
            break;
        case LookupMode::Silent:
            RestServer::leaveWithoutAnswer();
            break;
        case LookupMode::Refused:
            status = 403;
            break;
        case LookupMode::Malformed:
            // Here id sits inside device, not at the top level. The early return keeps the common
            // ending from replacing this body.
            response.status = 200;
            response.set_content("{\"device\":{\"id\":" + std::to_string(deviceId) + "}}",
                                 "application/json");
            return;
        case LookupMode::CutOff: {
            // The length of the whole body is announced; half of it is sent, then the
            // connection closes.
            const std::string whole = jsonBytes({{QStringLiteral("id"), deviceId}}).toStdString();
            response.status = 200;
            // The provider runs after this function has returned, hence its own copy of the body.
            // For {"id":1} 8 bytes are announced and 4 sent; returning false then makes the server
            // drop the connection.
            response.set_content_provider(
                whole.size(), "application/json",
                [whole](size_t, size_t, httplib::DataSink &sink) {
                    sink.write(whole.data(), whole.size() / 2);
                    return false;
                });
            return;
        }
        }
        if (status == 200)
            reply.insert(QStringLiteral("id"), deviceId);
    } else if (method == "PATCH" && path == QLatin1String("/api/device_model")) {
        status = 200;
        reply.insert(QStringLiteral("id"), modelId);
    } else if (method == "POST" && path == QLatin1String("/api/device_model")) {
        status = creationStatus;
        // Creation takes effect on exactly 200: with creationStatus 201 the code is not
        // remembered, and a lookup in Create mode still gives 404.
        if (status == 200) {
            created.insert(body.value(QStringLiteral("code")).toString());
            reply.insert(QStringLiteral("id"), deviceId);
        }
    } else if ((method == "PUT" && path == QLatin1String("/api/device"))
               || (method == "POST" && path == QLatin1String("/api/device_work_records"))) {
        status = 200;
    }
    response.status = status;
    response.set_content(jsonBytes(reply).toStdString(), "application/json");
}

void CloudSimulator::Private::record(const CloudRequest &request)
{
    requests.append(request);
    QString line
        = QStringLiteral("cloud: %1 %2").arg(QString::fromLatin1(request.method), request.path);
    if (!request.query.isEmpty())
        line += QLatin1Char('?') + request.query.toString(QUrl::FullyDecoded);
    if (!request.body.isEmpty())
        line += QLatin1Char(' ') + shortened(QString::fromUtf8(request.body));
    line += request.status ? QStringLiteral(" -> %1").arg(request.status)
                           : QStringLiteral(" -> closed without an answer");
    emit q->requestReceived(request);
    emit q->logLine(line);
}

CloudSimulator::CloudSimulator(QObject *parent) : QObject(parent), d(new Private(this))
{
    qRegisterMetaType<ZelSim::CloudRequest>();
    qRegisterMetaType<ZelSim::LiveText>();
    d->rest.set_payload_max_length(MaxRequestBytes);
    const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
        d->serve(request, response);
    };
    // The pattern matches every path, so unknown ones reach serve() too and are recorded like the
    // rest.
    d->rest.Get(".*", serve);
    d->rest.Post(".*", serve);
    d->rest.Put(".*", serve);
    d->rest.Patch(".*", serve);
    d->rest.Delete(".*", serve);
    connect(&d->live, &LiveEndpoint::connected, this, [this](const QString &path) {
        emit liveConnected(path);
        emit logLine(QStringLiteral("cloud: live channel %1 connected").arg(path));
    });
    connect(&d->live, &LiveEndpoint::textReceived, this,
            [this](const QString &path, const QString &text) {
                d->liveTexts.append({path, text});
                emit liveTextReceived(d->liveTexts.constLast());
                emit logLine(
                    QStringLiteral("cloud: live text from %1: %2").arg(path, shortened(text)));
            });
    connect(&d->live, &LiveEndpoint::closed, this, [this](const QString &path) {
        emit logLine(QStringLiteral("cloud: live channel %1 closed").arg(path));
    });
    // The growing number makes each text differ from the one before; it goes on counting when the
    // timer is restarted.
    connect(&d->liveTimer, &QTimer::timeout, this, [this]() {
        sendLiveText(QStringLiteral("{\"actions\":[\"Refresh\"],\"sender\":\"Cloud\",\"seq\":%1}")
                         .arg(++d->liveSequence));
    });
}

// The order matters. Held handlers must wake first, since listening ends only after the running
// handlers return; the join must come before the delete, since the threads use d. Joining on the
// Qt thread cannot block a handler, because record() is queued without waiting for it.
CloudSimulator::~CloudSimulator()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->released.notify_all();
    d->rest.stop();
    if (d->restThread.joinable())
        d->restThread.join();
    // Live channels closing during the delete must not reach handlers that use d and emit signals.
    d->live.disconnect(this);
    delete d;
}

bool CloudSimulator::start(quint16 restPort, quint16 wsPort)
{
    // Binding here rather than in the thread gives the port, or the failure, before start()
    // returns; both ways of binding yield -1 on failure.
    const int port = restPort ? (d->rest.bind_to_port("127.0.0.1", restPort) ? restPort : -1)
                              : d->rest.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        emit logLine(QStringLiteral("cloud: cannot listen for REST on 127.0.0.1:%1").arg(restPort));
        return false;
    }
    QString error;
    if (!d->live.listen(wsPort, &error)) {
        emit logLine(QStringLiteral("cloud: cannot listen for the live channel on 127.0.0.1:%1: %2")
                         .arg(wsPort)
                         .arg(error));
        return false;
    }
    // Set only when both listeners are up; until then restUrl() shows port 0.
    d->restPort = quint16(port);
    d->restThread = std::thread([this]() {
        d->rest.listen_after_bind();
        d->listenEnded = true;
    });
    // stop() only reaches a server that is running: wait until it is, or the destructor
    // could miss it and wait forever.
    while (!d->rest.is_running() && !d->listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    emit logLine(QStringLiteral("cloud: REST at %1, live channel at %2")
                     .arg(restUrl().toString(), wsUrl().toString()));
    return true;
}

QUrl CloudSimulator::restUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(d->restPort));
}

QUrl CloudSimulator::wsUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/live/").arg(d->live.port()));
}

// Like the other reply settings, this affects requests answered from now on, not replies already
// held.
void CloudSimulator::setLookupMode(LookupMode mode)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->lookupMode = mode;
}

void CloudSimulator::setCreationStatus(int status)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->creationStatus = status;
}

void CloudSimulator::setDeviceId(int id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->deviceId = id;
}

void CloudSimulator::setModelId(int id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->modelId = id;
}

void CloudSimulator::setAccessToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Kept as UTF-8 bytes for the header comparison; an empty token lets every request through.
    d->token = token.toUtf8();
}

void CloudSimulator::setHoldReplies(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->hold = hold;
    }
    d->released.notify_all();
}

// Call on the Qt thread. A request appears here after the event loop has run its queued record(),
// even if its client already has the answer.
QList<CloudRequest> CloudSimulator::requests() const
{
    return d->requests;
}

// A request whose record() is still queued can appear after the clear.
void CloudSimulator::clearRequests()
{
    d->requests.clear();
}

QList<LiveText> CloudSimulator::liveTexts() const
{
    return d->liveTexts;
}

void CloudSimulator::clearLiveTexts()
{
    d->liveTexts.clear();
}

int CloudSimulator::liveConnectionCount() const
{
    return d->live.connectionCount();
}

void CloudSimulator::sendLiveText(const QString &text)
{
    d->live.sendText(text);
    emit logLine(QStringLiteral("cloud: live text to %1 device(s): %2")
                     .arg(d->live.connectionCount())
                     .arg(shortened(text)));
}

void CloudSimulator::setLiveTextInterval(int msec)
{
    // Starting a running timer restarts it with the new interval; 0 and negative values stop it.
    if (msec > 0)
        d->liveTimer.start(msec);
    else
        d->liveTimer.stop();
}

void CloudSimulator::closeLiveConnections()
{
    d->live.closeAll();
}

} // namespace ZelSim

#include "moc_cloudsimulator.cpp"
