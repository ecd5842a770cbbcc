// SPDX-License-Identifier: LGPL-3.0-or-later
#include "liveendpoint.h"

#include <QtNetwork/QHostAddress>
#include <QtWebSockets/QWebSocket>

namespace ZelSim {

// Accepts WebSocket connections on loopback and keeps them in one list that sending, counting and
// closing share. accept() adds each socket and binds its request path into the handlers, so texts
// and closings are reported with that path. The disconnected handler takes the socket out of the
// list again. Nothing arrives until listen() has succeeded.
LiveEndpoint::LiveEndpoint(QObject *parent)
    : QObject(parent), m_server(QStringLiteral("zel-sim cloud"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &LiveEndpoint::accept);
}

LiveEndpoint::~LiveEndpoint()
{
    const QList<QPointer<QWebSocket>> sockets = m_sockets;
    m_sockets.clear();
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (socket) {
            // A socket deleted while connected can still emit disconnected; cut off first, it
            // cannot run the handler on an endpoint being destroyed.
            socket->disconnect(this);
            delete socket.data();
        }
    }
}

bool LiveEndpoint::listen(quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_server.errorString();
    return false;
}

quint16 LiveEndpoint::port() const
{
    return m_server.serverPort();
}

int LiveEndpoint::connectionCount() const
{
    return m_sockets.size();
}

void LiveEndpoint::sendText(const QString &text)
{
    for (const QPointer<QWebSocket> &socket : qAsConst(m_sockets)) {
        if (socket)
            socket->sendTextMessage(text);
    }
}

void LiveEndpoint::closeAll()
{
    // Works on a copy, because a close can lead to the disconnected handler, which removes entries
    // from m_sockets.
    const QList<QPointer<QWebSocket>> sockets = m_sockets;
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (socket)
            socket->close();
    }
}

void LiveEndpoint::accept()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        const QString path = socket->requestUrl().path();
        m_sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, path](const QString &text) { emit textReceived(path, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket, path]() {
            m_sockets.removeAll(socket);
            // The socket is still emitting its signal here, so it may only be deleted later.
            socket->deleteLater();
            emit closed(path);
        });
        emit connected(path);
    }
}

} // namespace ZelSim
