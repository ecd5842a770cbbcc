// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The cloud service client. Requests are relative to the REST base; the handler runs once,
// on the finished reply, with ok = no network error and a 2xx status. The client owns and
// deletes the reply afterwards. The access token is a setting sent as a bearer header and is
// never logged.
class ZELDEVICE_EXPORT CorvoCloud : public QObject
{
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(QNetworkReply *reply, bool ok)>;

    CorvoCloud(const QUrl &restBase, const QUrl &wsBase, QObject *parent = nullptr);
    ~CorvoCloud() override;

    // GET carries the body as query items; other verbs as a JSON body.
    void customRequest(const QString &path, QByteArray verb, QJsonObject body,
                       ReplyHandler handler = ReplyHandler());

    QString ws();
    QString url();
    void setAccessToken(const QString &token);
    // No request waits longer than this for its transfer to move (default 30 s); every byte
    // that arrives starts the wait again.
    void setTransferTimeout(int msec);
    // No request lasts longer than this as a whole (default 60 s); it is then aborted and its
    // handler runs with ok false. Reply bodies over 16 MiB are aborted the same way.
    void setRequestDeadline(int msec);

private:
    QNetworkAccessManager *m_network;
    QUrl m_restBase;
    QUrl m_wsBase;
    QByteArray m_token;
    int m_transferTimeout;
    int m_requestDeadline;
};
