// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zelhostguard.h>

#include "livepacer_p.h"
#include "logging_p.h"

#include <QtCore/QCryptographicHash>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtWebSockets/QWebSocket>

namespace {

// The service's texts only prompt an answer; nothing it sends needs more than this.
constexpr int MaxLiveMessageBytes = 1024 * 1024;

QByteArray digestOf(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

void ZelCommonInterface::connect_websocket()
{
    if (!web_socket) {
        web_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
        // A longer message or frame closes the channel (close code 1009) before it is held.
        web_socket->setMaxAllowedIncomingMessageSize(MaxLiveMessageBytes);
        web_socket->setMaxAllowedIncomingFrameSize(MaxLiveMessageBytes);
    }
    const ZelDeviceProperty *record = property_ptr("DEVICE_CLOUD");
    if (!record)
        return;
    if (!corvo_cloud) {
        qCWarning(
            lcZelCloud,
            "ZelCommonInterface::connect_websocket: no cloud client; call setCorvoCloud first");
        return;
    }
    const QString code = record->value().toJsonObject().value(QLatin1String("code")).toString();
    const QString address = QStringLiteral("%1%2/Device/").arg(corvo_cloud->ws(), code);

    qRegisterMetaType<QAbstractSocket::SocketError>();
    {
        // A reopened socket may report an unusable address at once, to a host slot that
        // deletes this device object.
        const ZelHostGuard guard(this);
        web_socket->open(QUrl(address, QUrl::TolerantMode));
        if (guard.gone())
            return;
    }
    // A later call reopens the same socket; its signals stay wired once.
    if (m_webSocketWired)
        return;
    connect(web_socket, &QWebSocket::connected, this,
            &ZelCommonInterface::slot_websocket_connected);
    connect(web_socket, &QWebSocket::disconnected, this,
            &ZelCommonInterface::slot_websocket_disconnected);
    connect(web_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &ZelCommonInterface::slot_websocket_error);
    connect(web_socket, &QWebSocket::textMessageReceived, this,
            &ZelCommonInterface::slot_websocket_text_received);
    m_webSocketWired = true;
}

void ZelCommonInterface::device_task_to_cloud()
{
    sendRuntimeMessage(runtimeMessage());
}

QString ZelCommonInterface::runtimeMessage()
{
    const ZelDeviceProperty *taskRecord = property_ptr("TASK");
    if (!taskRecord)
        return QString();
    QJsonObject task = taskRecord->value().toJsonObject();
    if (const ZelDeviceProperty *preview = property_ptr("FILE_PREVIEW")) {
        task.insert(QStringLiteral("FilePreview"), previewValue(preview->value().toByteArray()));
    }
    const QJsonObject runtime{
        {QStringLiteral("sender"), QStringLiteral("Device")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("Runtime"), task}}},
        {QStringLiteral("actions"), QJsonArray{QStringLiteral("Runtime")}},
    };
    return QString::fromUtf8(QJsonDocument(runtime).toJson(QJsonDocument::Compact));
}

QJsonValue ZelCommonInterface::previewValue(const QByteArray &image)
{
    // Every new task report carries the preview, which changes far less often: it is encoded
    // again only when its bytes differ. A record keeps sharing the bytes it was given, so the
    // same preview is mostly recognised by its address.
    const bool same = image.size() == m_encodedPreview.size()
        && (image.constData() == m_encodedPreview.constData() || image == m_encodedPreview);
    if (!same) {
        m_encodedPreview = image;
        m_encodedPreviewText = QString::fromLatin1(image.toBase64());
    }
    // An empty preview travels as JSON null.
    return image.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_encodedPreviewText);
}

void ZelCommonInterface::sendRuntimeMessage(const QString &text)
{
    if (web_socket && !text.isEmpty())
        web_socket->sendTextMessage(text);
}

void ZelCommonInterface::slot_websocket_connected()
{
    report(DevStatus, QStringLiteral("WEB SOCKET CONNECTED."));
}

void ZelCommonInterface::slot_websocket_disconnected()
{
    report(DevStatus, QStringLiteral("WEB SOCKET DISCONNECTED."));
}

void ZelCommonInterface::slot_websocket_error(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    report(DevStatus, QStringLiteral("WEB SOCKET ERROR."));
}

void ZelCommonInterface::slot_websocket_text_received(QString message)
{
    // The service's texts only prompt a fresh runtime message; a repeat prompts nothing. The
    // last live text starts empty, so an empty first text is a repeat.
    static const QByteArray emptyDigest = digestOf(QString());
    const QByteArray digest = digestOf(message);
    if (digest == (last_ws_text_hash.isEmpty() ? emptyDigest : last_ws_text_hash))
        return;
    last_ws_text_hash = digest;
    // A service that sends a flood of distinct texts gets answers at a bounded rate.
    if (!live_pacer)
        live_pacer = new ZelLivePacer([this] { device_task_to_cloud(); }, this);
    live_pacer->request();
}
