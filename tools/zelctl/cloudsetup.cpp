// SPDX-License-Identifier: LGPL-3.0-or-later
#include "cloudsetup.h"

#include "exitcode.h"

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zelcommoninterface.h>

#include <QtCore/QUrl>

namespace CloudSetup {

int attach(ZelDeviceInterface *device, const QString &rest, const QString &ws, const QString &code,
           QObject *parent, QString *error)
{
    const QUrl restUrl(rest, QUrl::StrictMode);
    const QUrl wsUrl(ws, QUrl::StrictMode);
    if (!restUrl.isValid()
        || (restUrl.scheme() != QLatin1String("http")
            && restUrl.scheme() != QLatin1String("https"))) {
        *error = QStringLiteral("--cloud takes an http:// or https:// URL, not \"%1\".").arg(rest);
        return ExitCode::Usage;
    }
    if (!wsUrl.isValid()
        || (wsUrl.scheme() != QLatin1String("ws") && wsUrl.scheme() != QLatin1String("wss"))) {
        *error = QStringLiteral("--cloud-ws takes a ws:// or wss:// URL, not \"%1\".").arg(ws);
        return ExitCode::Usage;
    }
    auto *cloud = new CorvoCloud(restUrl, wsUrl, parent);
    const QString token = qEnvironmentVariable("ZEL_CLOUD_TOKEN");
    if (!token.isEmpty())
        cloud->setAccessToken(token);
    device->setCorvoCloud(cloud, code);
    if (auto *common = qobject_cast<ZelCommonInterface *>(device))
        common->connect_websocket();
    return ExitCode::Ok;
}

} // namespace CloudSetup
