// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudregistration.h"

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

// Why no HTTP answer came, without the URL (it may carry user info) that Qt's texts can hold.
QString why(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the connection was closed without an answer");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no reply in time");
    default:
        const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
        return key ? QString::fromLatin1(key) : QStringLiteral("network error %1").arg(error);
    }
}

} // namespace

CloudRegistration::CloudRegistration(CorvoCloud *cloud, ZelDeviceProperty *deviceCloud,
                                     QObject *parent)
    : QObject(parent), m_deviceCloud(deviceCloud)
{
    // The client sends through its own network access manager, a Qt child; its finished
    // signal shows every reply's status without taking anything from the reply.
    if (auto *network = cloud->findChild<QNetworkAccessManager *>())
        connect(network, &QNetworkAccessManager::finished, this, &CloudRegistration::onFinished);
    if (!m_deviceCloud)
        m_failure = QStringLiteral("the device object has no \"DEVICE_CLOUD\" parameter, so it "
                                   "does not register");
}

bool CloudRegistration::isRegistered() const
{
    return m_deviceCloud && m_deviceCloud->value().toJsonObject().contains(QLatin1String("id"));
}

int CloudRegistration::deviceId() const
{
    return m_deviceCloud ? m_deviceCloud->value().toJsonObject().value(QLatin1String("id")).toInt()
                         : 0;
}

void CloudRegistration::onFinished(QNetworkReply *reply)
{
    if (isDecided())
        return;
    const QString path = reply->url().path();
    const QByteArray verb = reply->operation() == QNetworkAccessManager::GetOperation
        ? QByteArrayLiteral("GET")
        : reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    const bool lookup = verb == "GET" && path.endsWith(QLatin1String("/device"));
    const bool creation = verb == "POST" && path.endsWith(QLatin1String("/device_model"));
    if (!lookup && !creation)
        return;
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 200 cut off mid-body is no answer.
    if (status == 200 && reply->error() != QNetworkReply::NoError)
        status = 0;
    // 200 leaves the "id" to the device object's handler, which runs next and stores none
    // from a body without one; the lookup's 404 is followed by the creation.
    if (status == 200) {
        QTimer::singleShot(0, this, [this, lookup] {
            if (!isDecided())
                m_failure = QStringLiteral("the cloud service answered the %1 without a device id")
                                .arg(lookup ? QStringLiteral("lookup") : QStringLiteral("creation"));
        });
        return;
    }
    if (lookup && status == 404)
        return;
    if (status == 0)
        m_failure
            = QStringLiteral("no answer from the cloud service (%1)").arg(why(reply->error()));
    else if (status == 401 || status == 403)
        m_failure = QStringLiteral("refused by the cloud service (HTTP status %1: the access token "
                                   "in ZEL_CLOUD_TOKEN is missing or not accepted)")
                        .arg(status);
    else if (creation)
        m_failure = QStringLiteral("the cloud service refused to create the device (HTTP status "
                                   "%1)")
                        .arg(status);
    else
        m_failure = QStringLiteral("the cloud service answered the lookup with HTTP status %1")
                        .arg(status);
}
