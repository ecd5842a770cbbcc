// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWebSockets/QWebSocketServer>

class QWebSocket;

namespace ZelSim {

// The cloud half's WebSocket adapter: accepts devices' live connections on loopback, hands
// on every text with the path the device connected to, and sends texts to all of them.
class LiveEndpoint : public QObject
{
    Q_OBJECT
public:
    explicit LiveEndpoint(QObject *parent = nullptr);
    ~LiveEndpoint() override;

    // Port 0 picks a free port; false with the reason in error.
    bool listen(quint16 port, QString *error);
    quint16 port() const;
    int connectionCount() const;
    void sendText(const QString &text);
    // Closes every connection from the service's side.
    void closeAll();

signals:
    void connected(const QString &path);
    void textReceived(const QString &path, const QString &text);
    void closed(const QString &path);

private:
    void accept();

    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_sockets;
};

} // namespace ZelSim
