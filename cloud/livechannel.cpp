// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include <ZelDevice/corvocloud.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtWebSockets/QWebSocket>

void ZelCommonInterface::connect_websocket()
{
    if (!web_socket)
        web_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    const ZelDeviceProperty *record = property_ptr("DEVICE_CLOUD");
    if (!record)
        return;
    if (!corvo_cloud) {
        qWarning(
            "ZelCommonInterface::connect_websocket: no cloud client; call setCorvoCloud first");
        return;
    }
    const QString code = record->value().toJsonObject().value(QLatin1String("code")).toString();
    const QString address = QStringLiteral("%1%2/Device/").arg(corvo_cloud->ws(), code);

    qRegisterMetaType<QAbstractSocket::SocketError>();
    web_socket->open(QUrl(address, QUrl::TolerantMode));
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
    const ZelDeviceProperty *taskRecord = property_ptr("TASK");
    if (!taskRecord)
        return;
    QJsonObject task = taskRecord->value().toJsonObject();
    if (const ZelDeviceProperty *preview = property_ptr("FILE_PREVIEW")) {
        const QByteArray image = preview->value().toByteArray();
        // An empty preview travels as JSON null.
        task.insert(QStringLiteral("FilePreview"),
                    image.isEmpty() ? QJsonValue(QJsonValue::Null)
                                    : QJsonValue(QString::fromLatin1(image.toBase64())));
    }
    const QJsonObject runtime{
        {QStringLiteral("sender"), QStringLiteral("Device")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("Runtime"), task}}},
        {QStringLiteral("actions"), QJsonArray{QStringLiteral("Runtime")}},
    };
    if (web_socket)
        web_socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(runtime).toJson(QJsonDocument::Compact)));
}

void ZelCommonInterface::slot_websocket_connected()
{
    emit message(DevStatus, QStringLiteral("WEB SOCKET CONNECTED."));
}

void ZelCommonInterface::slot_websocket_disconnected()
{
    emit message(DevStatus, QStringLiteral("WEB SOCKET DISCONNECTED."));
}

void ZelCommonInterface::slot_websocket_error(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    emit message(DevStatus, QStringLiteral("WEB SOCKET ERROR."));
}

void ZelCommonInterface::slot_websocket_text_received(QString message)
{
    // The service's texts only prompt a fresh runtime message; a repeat prompts nothing.
    if (message == last_ws_text)
        return;
    last_ws_text = message;
    device_task_to_cloud();
}
