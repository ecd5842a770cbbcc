// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tcprelay.h"

#include <QtNetwork/QTcpSocket>

// Passes bytes both ways between the machine's socket and one loopback connection, reporting each
// block to the base class through handedToDevice and takenFromDevice. The order is fixed:
// connectUpstream, then listening once the machine answers, then one accepted connection, after
// which the server closes. Machine bytes that come before that connection wait in m_early. The end
// of either socket leads to shutDown, which takes the other down too.
TcpRelay::TcpRelay(QObject *parent) : DeviceRelay(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::onNewConnection);
}

TcpRelay::~TcpRelay()
{
    // The sockets are children destroyed after the server member: their last signals must
    // not reach a relay that is half gone.
    if (m_upstream)
        m_upstream->disconnect(this);
    if (m_downstream)
        m_downstream->disconnect(this);
}

void TcpRelay::connectUpstream(const QString &host, quint16 port)
{
    m_upstream = new QTcpSocket(this);
    connect(m_upstream, &QTcpSocket::connected, this, &TcpRelay::onUpstreamConnected);
    connect(m_upstream, &QTcpSocket::readyRead, this, &TcpRelay::forwardToDevice);
    // Reports only a failure to reach the machine. Once the server listens or the device object is
    // connected, a lost link is announced by shutDown through closed instead.
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_upstream->state() != QAbstractSocket::ConnectedState && !m_downstream
            && !m_server.isListening())
            emit failed(m_upstream->errorString());
    });
    connect(m_upstream, &QTcpSocket::disconnected, this, &TcpRelay::shutDown);
    m_upstream->connectToHost(host, port);
}

// Gives 0 while the server is not listening, so read it when upstreamConnected arrives and before
// the device object connects.
quint16 TcpRelay::listenPort() const
{
    return m_server.serverPort();
}

bool TcpRelay::isUp() const
{
    return !m_closed && m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState;
}

qint64 TcpRelay::pendingToMachine() const
{
    return m_upstream ? m_upstream->bytesToWrite() : 0;
}

void TcpRelay::onUpstreamConnected()
{
    // Port 0 lets the system pick a free one.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        emit failed(QStringLiteral("cannot listen on loopback: ") + m_server.errorString());
        return;
    }
    emit upstreamConnected();
}

void TcpRelay::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Only the device object of this process, and only once: the listening port is
        // closed as soon as it has connected.
        if (m_downstream || !socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_downstream = socket;
        m_server.close();
        connect(m_downstream, &QTcpSocket::readyRead, this, &TcpRelay::forwardToMachine);
        connect(m_downstream, &QTcpSocket::disconnected, this, &TcpRelay::shutDown);
        // Held bytes go out before forwardToDevice can write newer ones, which keeps the machine's
        // order.
        if (!m_early.isEmpty()) {
            const QByteArray early = m_early;
            m_early.clear();
            m_downstream->write(early);
            handedToDevice(early);
        }
    }
}

void TcpRelay::forwardToDevice()
{
    const QByteArray block = m_upstream->readAll();
    if (block.isEmpty())
        return;
    if (!m_downstream) {
        m_early.append(block);
        // Over the limit the oldest bytes are dropped, so the device object may start in the
        // middle of a message.
        if (m_early.size() > MaxHeldBytes)
            m_early = m_early.right(MaxHeldBytes);
        return;
    }
    m_downstream->write(block);
    handedToDevice(block);
}

void TcpRelay::forwardToMachine()
{
    const QByteArray block = m_downstream->readAll();
    if (block.isEmpty() || !m_upstream)
        return;
    m_upstream->write(block);
    takenFromDevice(block);
}

void TcpRelay::shutDown()
{
    if (m_closed)
        return;
    // Set before the sockets are closed, because disconnectFromHost can emit disconnected and come
    // back here; closed is then still emitted once.
    m_closed = true;
    m_server.close();
    if (m_downstream)
        m_downstream->disconnectFromHost();
    if (m_upstream)
        m_upstream->disconnectFromHost();
    emit closed(QStringLiteral("the machine closed the connection"));
}
