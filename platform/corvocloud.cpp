// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/corvocloud.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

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

} // namespace

CorvoCloud::CorvoCloud(const QUrl &restBase, const QUrl &wsBase, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_restBase(restBase)
    , m_wsBase(wsBase)
    , m_transferTimeout(30000)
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
    connect(reply, &QNetworkReply::finished, this, [reply, verb, path, handler]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (!ok) {
            // Neither the URL (it may carry user info) nor the headers (the token) are logged.
            const char *reason
                = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
            qWarning("CorvoCloud::customRequest: %s %s failed: HTTP status %d, %s",
                     verb.constData(), qPrintable(path), status, reason ? reason : "unknown error");
        }
        if (handler)
            handler(reply, ok);
        reply->deleteLater();
    });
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
