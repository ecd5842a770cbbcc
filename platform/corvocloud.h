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

/// The cloud service client. Requests are relative to the REST base; the handler runs once,
/// on the finished reply, with ok = no network error and a 2xx status. The client owns and
/// deletes the reply afterwards. The access token is a setting sent as a bearer header and is
/// never logged.
///
/// A failure is warned about once, where it can be judged: a request without an answer, or
/// one the client gives up on, by the client; an answered status other than 2xx by the
/// handler (a 404 may be the expected answer), or by the client when there is no handler.
/// A reply cut off after its status line still carries that status: ok is false then.
///
/// The host creates the client and hands it to a device object with
/// ZelDeviceInterface::setCorvoCloud(); the device object never deletes it.
class ZELDEVICE_EXPORT CorvoCloud : public QObject
{
    Q_OBJECT
public:
    /// Runs once on the finished reply: @p ok is true for no network error and a 2xx status.
    /// The reply's body is still unread; the client deletes the reply afterwards.
    using ReplyHandler = std::function<void(QNetworkReply *reply, bool ok)>;

    /// A client of the service at @p restBase ("https://host/api/"), whose live channel is
    /// at @p wsBase ("wss://host/ws/").
    CorvoCloud(const QUrl &restBase, const QUrl &wsBase, QObject *parent = nullptr);
    /// Drops the requests still open; their handlers do not run.
    ~CorvoCloud() override;

    /// Sends one request: @p path below the REST base, @p verb ("GET", "PUT", "POST",
    /// "PATCH"...). GET carries @p body as query items; other verbs as a JSON body.
    /// @p handler, when given, runs once when the request ends, whatever the outcome.
    void customRequest(const QString &path, QByteArray verb, QJsonObject body,
                       ReplyHandler handler = ReplyHandler());

    /// The base address of the live channel, as given; the device object appends its device
    /// code and "/Device/".
    QString ws();
    /// The REST base address, as given.
    QString url();
    /// The access token sent as a bearer header with every request; empty sends none. It is
    /// never written to a log.
    void setAccessToken(const QString &token);
    /// No request waits longer than this for its transfer to move (default 30 s); every byte
    /// that arrives starts the wait again.
    void setTransferTimeout(int msec);
    /// No request lasts longer than this as a whole (default 60 s); it is then aborted and its
    /// handler runs with ok false. Reply bodies over 16 MiB are aborted the same way.
    void setRequestDeadline(int msec);

private:
    QNetworkAccessManager *m_network;
    QUrl m_restBase;
    QUrl m_wsBase;
    QByteArray m_token;
    int m_transferTimeout;
    int m_requestDeadline;
};
