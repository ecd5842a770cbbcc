// SPDX-License-Identifier: LGPL-3.0-or-later
#include "corvocloud.h"

#include <QtNetwork/QNetworkAccessManager>

CorvoCloud::CorvoCloud(const QUrl &restBase, const QUrl &wsBase, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_restBase(restBase)
    , m_wsBase(wsBase)
    , m_transferTimeout(30000)
{
}

CorvoCloud::~CorvoCloud() = default;

void CorvoCloud::customRequest(const QString &path, const QByteArray &verb,
                               const QJsonObject &body, ReplyHandler handler)
{
    Q_UNUSED(path)
    Q_UNUSED(verb)
    Q_UNUSED(body)
    Q_UNUSED(handler)
}

QString CorvoCloud::ws() const
{
    return m_wsBase.toString();
}

QString CorvoCloud::url() const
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
