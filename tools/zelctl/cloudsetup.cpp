// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudsetup.h"

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace CloudSetup {

namespace {

bool isLoopback(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
}

} // namespace

CorvoCloud *attach(ZelDeviceInterface *device, const QString &rest, const QString &ws,
                   const QString &code, bool insecure, QObject *parent, QString *error)
{
    const QUrl restUrl(rest, QUrl::StrictMode);
    const QUrl wsUrl(ws, QUrl::StrictMode);
    if (!restUrl.isValid()
        || (restUrl.scheme() != QLatin1String("http")
            && restUrl.scheme() != QLatin1String("https"))) {
        *error = QStringLiteral("--cloud takes an http:// or https:// URL, not \"%1\".").arg(rest);
        return nullptr;
    }
    if (!wsUrl.isValid()
        || (wsUrl.scheme() != QLatin1String("ws") && wsUrl.scheme() != QLatin1String("wss"))) {
        *error = QStringLiteral("--cloud-ws takes a ws:// or wss:// URL, not \"%1\".").arg(ws);
        return nullptr;
    }
    // The message leaves out any user name and password written in the URL.
    if (restUrl.scheme() == QLatin1String("http") && !isLoopback(restUrl.host()) && !insecure) {
        *error = QStringLiteral("--cloud %1 is plain http to another host: the access token "
                                "would travel in the clear; use https://, or give --insecure.")
                     .arg(restUrl.toDisplayString(QUrl::RemoveUserInfo));
        return nullptr;
    }
    auto *cloud = new CorvoCloud(restUrl, wsUrl, parent);
    const QString token = qEnvironmentVariable("ZEL_CLOUD_TOKEN");
    // The token is set before the client is handed over, because that call starts the
    // registration.
    if (!token.isEmpty())
        cloud->setAccessToken(token);
    device->setCorvoCloud(cloud, code);
    // A device without this interface gets no live channel, and the client is still returned.
    if (auto *common = qobject_cast<ZelCommonInterface *>(device))
        common->connect_websocket();
    return cloud;
}

} // namespace CloudSetup
