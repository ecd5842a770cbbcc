// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudsimulator.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ZelSim {

namespace {

// Set by a request handler that must leave its connection without an answer.
thread_local bool t_discardAnswer = false;

constexpr int SocketTimeoutMs = 2000;
constexpr size_t MaxRequestBytes = 16 * 1024 * 1024;
constexpr int LogTextChars = 160;

QString shortened(const QString &text)
{
    return text.size() <= LogTextChars ? text : text.left(LogTextChars) + QLatin1String("...");
}

// A connection's socket for one request. When the handler asked for no answer, writes are
// swallowed, so the client sees the connection close without a single byte of reply.
class OneRequestStream : public httplib::Stream
{
public:
    explicit OneRequestStream(socket_t sock) : m_sock(sock) { }

    bool is_readable() const override { return waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!is_readable())
            return -1;
        ssize_t n;
        do {
            n = ::recv(m_sock, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (t_discardAnswer)
            return ssize_t(size);
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getsockname, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    bool waitFor(short events) const
    {
        pollfd pfd = {m_sock, events, 0};
        int n;
        do {
            n = ::poll(&pfd, 1, SocketTimeoutMs);
        } while (n < 0 && errno == EINTR);
        return n > 0 && (pfd.revents & (events | POLLHUP)) != 0;
    }

    template<typename Query> void address(Query query, std::string &ip, int &port) const
    {
        sockaddr_storage storage = {};
        socklen_t length = sizeof(storage);
        ip.clear();
        port = -1;
        if (query(m_sock, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    socket_t m_sock;
};

// Serves one request per connection through OneRequestStream, so a handler can leave its
// client without an answer; every answer says "Connection: close".
class RestServer : public httplib::Server
{
private:
    bool process_and_close_socket(socket_t sock) override
    {
        t_discardAnswer = false;
        OneRequestStream stream(sock);
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request &) {});
        t_discardAnswer = false;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }
};

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QJsonObject CloudRequest::bodyObject() const
{
    return QJsonDocument::fromJson(body).object();
}

class CloudSimulator::Private
{
public:
    explicit Private(CloudSimulator *q)
        : q(q), liveServer(QStringLiteral("zel-sim cloud"), QWebSocketServer::NonSecureMode)
    { }

    void serve(const httplib::Request &request, httplib::Response &response);
    void answer(const QByteArray &method, const QString &path, const QUrlQuery &query,
                const QJsonObject &body, httplib::Response &response);
    void record(const CloudRequest &request);
    void acceptLive();

    CloudSimulator *q;

    // Shared with the REST threads, guarded by mutex.
    std::mutex mutex;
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
    std::atomic<bool> listenEnded{false};
    quint16 restPort = 0;
    QWebSocketServer liveServer;
    QList<QPointer<QWebSocket>> liveSockets;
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
    recorded.status = t_discardAnswer ? 0 : response.status;

    // Recorded before any held answer leaves, so a test can see the request while it waits.
    QMetaObject::invokeMethod(
        q, [this, recorded]() { record(recorded); }, Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [this]() { return !hold || stopping; });
}

void CloudSimulator::Private::answer(const QByteArray &method, const QString &path,
                                     const QUrlQuery &query, const QJsonObject &body,
                                     httplib::Response &response)
{
    std::lock_guard<std::mutex> lock(mutex);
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
            t_discardAnswer = true;
            break;
        }
        if (status == 200)
            reply.insert(QStringLiteral("id"), deviceId);
    } else if (method == "PATCH" && path == QLatin1String("/api/device_model")) {
        status = 200;
        reply.insert(QStringLiteral("id"), modelId);
    } else if (method == "POST" && path == QLatin1String("/api/device_model")) {
        status = creationStatus;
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

void CloudSimulator::Private::acceptLive()
{
    while (QWebSocket *socket = liveServer.nextPendingConnection()) {
        const QString path = socket->requestUrl().path();
        liveSockets.append(socket);
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, q, [this, path](const QString &text) {
                liveTexts.append({path, text});
                emit q->liveTextReceived(liveTexts.constLast());
                emit q->logLine(
                    QStringLiteral("cloud: live text from %1: %2").arg(path, shortened(text)));
            });
        QObject::connect(socket, &QWebSocket::disconnected, q, [this, socket, path]() {
            liveSockets.removeAll(socket);
            socket->deleteLater();
            emit q->logLine(QStringLiteral("cloud: live channel %1 closed").arg(path));
        });
        emit q->liveConnected(path);
        emit q->logLine(QStringLiteral("cloud: live channel %1 connected").arg(path));
    }
}

CloudSimulator::CloudSimulator(QObject *parent) : QObject(parent), d(new Private(this))
{
    qRegisterMetaType<ZelSim::CloudRequest>();
    qRegisterMetaType<ZelSim::LiveText>();
    d->rest.set_payload_max_length(MaxRequestBytes);
    const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
        d->serve(request, response);
    };
    d->rest.Get(".*", serve);
    d->rest.Post(".*", serve);
    d->rest.Put(".*", serve);
    d->rest.Patch(".*", serve);
    d->rest.Delete(".*", serve);
    connect(&d->liveServer, &QWebSocketServer::newConnection, this, [this]() { d->acceptLive(); });
    connect(&d->liveTimer, &QTimer::timeout, this, [this]() {
        sendLiveText(QStringLiteral("{\"actions\":[\"Refresh\"],\"sender\":\"Cloud\",\"seq\":%1}")
                         .arg(++d->liveSequence));
    });
}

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
    const QList<QPointer<QWebSocket>> sockets = d->liveSockets;
    d->liveSockets.clear();
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (socket) {
            socket->disconnect(this);
            delete socket.data();
        }
    }
    delete d;
}

bool CloudSimulator::start(quint16 restPort, quint16 wsPort)
{
    const int port = restPort ? (d->rest.bind_to_port("127.0.0.1", restPort) ? restPort : -1)
                              : d->rest.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        emit logLine(QStringLiteral("cloud: cannot listen for REST on 127.0.0.1:%1").arg(restPort));
        return false;
    }
    if (!d->liveServer.listen(QHostAddress::LocalHost, wsPort)) {
        emit logLine(QStringLiteral("cloud: cannot listen for the live channel on 127.0.0.1:%1: %2")
                         .arg(wsPort)
                         .arg(d->liveServer.errorString()));
        return false;
    }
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
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/live/").arg(d->liveServer.serverPort()));
}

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

QList<CloudRequest> CloudSimulator::requests() const
{
    return d->requests;
}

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
    return d->liveSockets.size();
}

void CloudSimulator::sendLiveText(const QString &text)
{
    for (const QPointer<QWebSocket> &socket : qAsConst(d->liveSockets)) {
        if (socket)
            socket->sendTextMessage(text);
    }
    emit logLine(QStringLiteral("cloud: live text to %1 device(s): %2")
                     .arg(d->liveSockets.size())
                     .arg(shortened(text)));
}

void CloudSimulator::setLiveTextInterval(int msec)
{
    if (msec > 0)
        d->liveTimer.start(msec);
    else
        d->liveTimer.stop();
}

void CloudSimulator::closeLiveConnections()
{
    const QList<QPointer<QWebSocket>> sockets = d->liveSockets;
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (socket)
            socket->close();
    }
}

} // namespace ZelSim

#include "moc_cloudsimulator.cpp"
