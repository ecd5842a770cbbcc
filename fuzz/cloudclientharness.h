// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "cloudnetworkhook_p.h"
#include "inputreader.h"

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <cstring>

namespace ZelFuzz {

// A reply of the fake service: its status, headers and body are handed in by the harness,
// piece by piece, with the signals Qt's own replies give in the same order.
class FakeCloudReply : public QNetworkReply
{
public:
    FakeCloudReply(const QNetworkRequest &request, const QByteArray &verb, QObject *parent)
        : QNetworkReply(parent), m_verb(verb)
    {
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    QByteArray verb() const { return m_verb; }
    bool aborted() const { return m_aborted; }

    void abort() override
    {
        if (isFinished())
            return;
        m_aborted = true;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        close();
        end();
    }
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

    void head(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
    {
        if (isFinished())
            return;
        if (status != 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        for (const auto &header : headers)
            setRawHeader(header.first, header.second);
        Q_EMIT metaDataChanged();
    }
    void deliver(const QByteArray &bytes)
    {
        if (isFinished())
            return;
        m_body += bytes;
        Q_EMIT readyRead();
    }
    void finish(NetworkError error)
    {
        if (isFinished())
            return;
        if (error != NoError)
            setError(error, QStringLiteral("fake network error"));
        end();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_body.size()) - m_read);
        if (n > 0)
            std::memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    void end()
    {
        setFinished(true);
        Q_EMIT finished();
    }

    QByteArray m_verb;
    QByteArray m_body;
    qint64 m_read = 0;
    bool m_aborted = false;
};

// The network access of a cloud client: every request becomes a fake reply that waits for the
// harness to answer it.
class FakeCloudNetwork : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // The oldest request still open, or null.
    FakeCloudReply *oldestOpen()
    {
        while (!m_open.isEmpty() && (!m_open.first() || m_open.first()->isFinished()))
            m_open.removeFirst();
        return m_open.isEmpty() ? nullptr : m_open.first().data();
    }
    // Deletes the replies still open: their handlers never run, as when a client goes.
    void dropOpen()
    {
        for (const QPointer<FakeCloudReply> &reply : qAsConst(m_open))
            delete reply.data();
        m_open.clear();
    }
    int openCount()
    {
        int count = 0;
        for (const QPointer<FakeCloudReply> &reply : qAsConst(m_open))
            count += reply && !reply->isFinished();
        return count;
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *) override
    {
        QByteArray verb;
        switch (op) {
        case GetOperation:
            verb = "GET";
            break;
        case PutOperation:
            verb = "PUT";
            break;
        case PostOperation:
            verb = "POST";
            break;
        case CustomOperation:
            verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
            break;
        default:
            verb = "OTHER";
            break;
        }
        auto *reply = new FakeCloudReply(request, verb, this);
        m_open.append(reply);
        return reply;
    }

private:
    QList<QPointer<FakeCloudReply>> m_open;
};

// The limit the cloud client keeps on a reply body (corvocloud.h).
constexpr qint64 CloudReplyBodyLimit = 16 * 1024 * 1024;
// A registration asks the lookup and the model at once and follows a lookup with one update
// or creation; an answer never multiplies requests.
constexpr int MaxOpenCloudRequests = 4;
constexpr int MaxCloudClientOps = 8;

// A cloud client whose network is a FakeCloudNetwork. One client serves every input: a
// network access manager costs far more to make than an input does.
class FakeCloud
{
public:
    FakeCloud()
        : m_hook([this](QObject *parent) { return m_network = new FakeCloudNetwork(parent); })
        , m_client(QUrl(QStringLiteral("http://cloud.invalid/api/")),
                   QUrl(QStringLiteral("ws://127.0.0.1:9/ws/")))
    { }

    CorvoCloud *client() { return &m_client; }
    FakeCloudNetwork *network() const { return m_network; }

private:
    ZelTestHooks::CloudNetworkAccess m_hook;
    FakeCloudNetwork *m_network = nullptr;
    CorvoCloud m_client;
};

inline QJsonObject deviceCloud(ZelCommonInterface *device)
{
    const ZelDeviceProperty *record = device->property_ptr("DEVICE_CLOUD");
    return record ? record->value().toJsonObject() : QJsonObject();
}

// One answer to the oldest open request, from the input: a status (or none: no HTTP answer),
// up to three headers, up to three body parts, and the network error it ends with.
inline QString answerRequest(FakeCloudReply *reply, ZelCommonInterface *device, InputReader &reader)
{
    const QString path = reply->url().path();
    const QByteArray verb = reply->verb();
    const bool known = (path == QLatin1String("/api/device") && (verb == "GET" || verb == "PUT"))
            || (path == QLatin1String("/api/device_model") && (verb == "PATCH" || verb == "POST"));
    if (!known)
        return QStringLiteral("a request %1 %2").arg(QLatin1String(verb), path);

    const QJsonObject before = deviceCloud(device);
    const QPointer<FakeCloudReply> guard(reply);
    static const int statuses[] = {200, 404, 0, 500, 201, 302};
    const quint8 op = reader.byte();
    const int status = op & 0x80 ? int(reader.u16()) : statuses[op % 6];
    QList<QPair<QByteArray, QByteArray>> headers;
    static const char *const names[] = {"Content-Length", "Content-Type", "Transfer-Encoding"};
    for (int n = (op >> 3) & 3; n > 0; --n) {
        const quint8 pick = reader.byte();
        headers.append({pick < 200 ? QByteArray(names[pick % 3]) : reader.piece(), reader.piece()});
    }
    reply->head(status, headers);
    const qint64 announced = guard ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
    if (guard && announced > CloudReplyBodyLimit && !reply->aborted())
        return QStringLiteral("a reply announcing %1 bytes was not refused").arg(announced);
    for (int n = (op >> 5) & 3; n > 0 && guard; --n)
        reply->deliver(reader.expandingPiece(1024));
    static const QNetworkReply::NetworkError errors[] = {
        QNetworkReply::NoError, QNetworkReply::NoError, QNetworkReply::ContentNotFoundError,
        QNetworkReply::RemoteHostClosedError, QNetworkReply::TimeoutError,
        QNetworkReply::InternalServerError, QNetworkReply::HostNotFoundError,
        QNetworkReply::ProtocolInvalidOperationError};
    const bool aborted = guard && reply->aborted();
    if (guard)
        reply->finish(errors[reader.byte() % 8]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (aborted) {
        const QJsonObject after = deviceCloud(device);
        for (const char *key : {"id", "device_model"}) {
            if (after.value(QLatin1String(key)) != before.value(QLatin1String(key)))
                return QStringLiteral("a refused reply changed %1").arg(QLatin1String(key));
        }
    }
    return QString();
}

// Registration with a fake service, answer by answer: statuses, headers and bodies of any
// shape to the requests the device object makes, the oldest open one first, until none is
// open. The device record keeps its code, a refused reply changes nothing, and requests stay
// few.
inline QString feedCloudClient(ZelCommonInterface *device, FakeCloud &cloud, const QByteArray &input)
{
    InputReader reader(input);
    const QString code = InputReader::text(reader.piece());
    device->setCorvoCloud(cloud.client(), code);
    FakeCloudNetwork *network = cloud.network();
    for (int n = 0; n < MaxCloudClientOps && !reader.atEnd(); ++n) {
        FakeCloudReply *reply = network->oldestOpen();
        if (!reply)
            break;
        QString fault = answerRequest(reply, device, reader);
        QCoreApplication::processEvents();
        if (fault.isEmpty() && network->openCount() > MaxOpenCloudRequests)
            fault = QStringLiteral("%1 requests open at once").arg(network->openCount());
        if (fault.isEmpty()
            && deviceCloud(device).value(QLatin1String("code")).toString() != code)
            fault = QStringLiteral("DEVICE_CLOUD lost its code");
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

} // namespace ZelFuzz
