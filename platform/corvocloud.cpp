// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/corvocloud.h>

#include "cloudnetworkhook_p.h"
#include "logging_p.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtCore/QTimerEvent>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <utility>

namespace {

// The service's replies are small JSON; a body beyond this is not one of them and is cut off
// while it arrives rather than buffered.
constexpr qint64 MaxReplyBodyBytes = 16 * 1024 * 1024;

// A query item carries a JSON value as plain text: strings as they are, numbers and booleans
// as the JSON serialiser writes them, objects and arrays as compact JSON.
QString queryText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    default:
        return value.toVariant().toString();
    }
}

// One request in flight, a child of its reply so that it goes with it: what it is (for the
// warnings), its handler and its deadline. The transfer time-out restarts with every byte, so a
// reply dripping in would hold the request open for ever; the deadline bounds it as a whole.
class CloudRequest : public QObject
{
public:
    CloudRequest(QNetworkReply *reply, QByteArray verb, const QString &path,
                 CorvoCloud::ReplyHandler handler, int deadline)
        : QObject(reply)
        , m_reply(reply)
        , m_verb(std::move(verb))
        , m_path(path)
        , m_handler(std::move(handler))
        , m_deadline(deadline)
    {
        // The announced length refuses a body before it arrives; what is buffered so far
        // catches one that announces nothing or lies.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            refuseOver(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::readyRead, this,
                [this] { refuseOver(m_reply->bytesAvailable()); });
        connect(reply, &QNetworkReply::finished, this, &CloudRequest::finish);
        m_overdue.start(deadline, this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_overdue.timerId())
            return QObject::timerEvent(event);
        m_overdue.stop();
        if (m_reply->isFinished() || m_abandoned)
            return;
        m_abandoned = true;
        // A reply given up on is warned about once, where and why; abort() then finishes it and
        // the handler runs from finished like for any other failure.
        qCWarning(lcZelCloud,
                  "CorvoCloud::customRequest: %s %s: no complete reply within %d ms; aborted",
                  m_verb.constData(), qPrintable(m_path), m_deadline);
        m_reply->abort();
    }

private:
    void refuseOver(qint64 size)
    {
        if (size <= MaxReplyBodyBytes || m_abandoned)
            return;
        m_abandoned = true;
        qCWarning(lcZelCloud,
                  "CorvoCloud::customRequest: %s %s: reply body of at least %lld bytes is over "
                  "the limit of %lld; aborted",
                  m_verb.constData(), qPrintable(m_path), size, MaxReplyBodyBytes);
        m_reply->abort();
    }
    void finish()
    {
        m_overdue.stop();
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An abandoned reply was aborted, so it fails here too; it was warned about already.
        const bool ok = m_reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // A status is an answer whose meaning (a 404 may be expected) the handler judges and
        // reports; no answer, and a failure nobody else sees, are said here.
        const bool statusAnswer = status != 0
            && (m_reply->error() == QNetworkReply::NoError
                || m_reply->error() >= QNetworkReply::ContentAccessDenied);
        if (!ok && !m_abandoned && (!m_handler || !statusAnswer)) {
            // Neither the URL (it may carry user info) nor the headers (the token) are logged.
            const char *reason
                = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_reply->error());
            qCWarning(lcZelCloud, "CorvoCloud::customRequest: %s %s failed: HTTP status %d, %s",
                      m_verb.constData(), qPrintable(m_path), status,
                      reason ? reason : "unknown error");
        }
        QNetworkReply *reply = m_reply;
        if (m_handler)
            m_handler(reply, ok);
        reply->deleteLater();
    }

    QNetworkReply *m_reply;
    QByteArray m_verb;
    QString m_path;
    CorvoCloud::ReplyHandler m_handler;
    QBasicTimer m_overdue;
    int m_deadline;
    bool m_abandoned = false;
};

ZelTestHooks::CloudNetworkAccess::Factory &networkFactory()
{
    static ZelTestHooks::CloudNetworkAccess::Factory factory;
    return factory;
}

} // namespace

ZelTestHooks::CloudNetworkAccess::CloudNetworkAccess(Factory factory)
    : m_previous(std::move(networkFactory()))
{
    networkFactory() = std::move(factory);
}

ZelTestHooks::CloudNetworkAccess::~CloudNetworkAccess()
{
    networkFactory() = std::move(m_previous);
}

CorvoCloud::CorvoCloud(const QUrl &restBase, const QUrl &wsBase, QObject *parent)
    : QObject(parent)
    , m_network(networkFactory() ? networkFactory()(this) : new QNetworkAccessManager(this))
    , m_restBase(restBase)
    , m_wsBase(wsBase)
    , m_transferTimeout(30000)
    , m_requestDeadline(60000)
{ }

CorvoCloud::~CorvoCloud() = default;

void CorvoCloud::customRequest(const QString &path, QByteArray verb, QJsonObject body,
                               ReplyHandler handler)
{
    // The request path goes below the base's own path ("https://host/api" + "device" is
    // "https://host/api/device"), which QUrl::resolved would drop without a final slash.
    QUrl url = m_restBase;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);

    QByteArray payload;
    if (verb == "GET") {
        QUrlQuery query;
        for (auto it = body.constBegin(); it != body.constEnd(); ++it)
            query.addQueryItem(it.key(), queryText(it.value()));
        url.setQuery(query);
    } else {
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeout);
    if (verb != "GET")
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    if (!m_token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_token);

    QNetworkReply *reply = verb == "GET" ? m_network->get(request)
                                         : m_network->sendCustomRequest(request, verb, payload);
    new CloudRequest(reply, std::move(verb), path, std::move(handler), m_requestDeadline);
}

QString CorvoCloud::ws()
{
    return m_wsBase.toString();
}

QString CorvoCloud::url()
{
    return m_restBase.toString();
}

void CorvoCloud::setAccessToken(const QString &token)
{
    m_token = token.toUtf8();
}

void CorvoCloud::setTransferTimeout(int msec)
{
    m_transferTimeout = msec;
}

void CorvoCloud::setRequestDeadline(int msec)
{
    m_requestDeadline = msec;
}
