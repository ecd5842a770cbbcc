// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tcplink_p.h"

#include "logging_p.h"

#include <QtCore/QDebug>
#include <QtNetwork/QTcpSocket>

namespace {

// The socket signals carry these types; they must be known to the meta-type system before a
// queued connection can deliver them.
void registerSocketMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QAbstractSocket::SocketState>();
        qRegisterMetaType<QAbstractSocket::SocketError>();
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

ZelTcpLink::ZelTcpLink()
{
    connectTimer.setSingleShot(true);
    // A coarse timer may end the attempt up to 5 % early or late; the time-out is declared.
    connectTimer.setTimerType(Qt::PreciseTimer);
}

QTcpSocket *ZelTcpLink::createSocket(QObject *device)
{
    registerSocketMetaTypes();
    m_socket = new QTcpSocket(device);
    m_socket->setReadBufferSize(10240);
    return m_socket;
}

bool ZelTcpLink::attempting() const
{
    const QAbstractSocket::SocketState state = m_socket->state();
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

bool ZelTcpLink::up() const
{
    const QAbstractSocket::SocketState state = m_socket->state();
    return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ClosingState;
}

void ZelTcpLink::open(const QString &host, quint16 port)
{
    m_peer = host + QLatin1Char(':') + QString::number(port);
    connectTimer.start();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool ZelTcpLink::timedOut() const
{
    if (!m_socket || !attempting())
        return false;
    qCWarning(lcZelDevice).noquote().nospace()
        << "ZelCommonInterface::connect_tcp: " << m_peer << ": connection timed out after "
        << connectTimer.interval() << " ms";
    return true;
}

ZelLink::Event ZelTcpLink::stateChanged(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::ConnectedState:
        // Socket options reach only a connected socket; set before, keep-alive is lost.
        if (m_socket)
            m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, true);
        connectTimer.stop();
        m_linked = true;
        return Up;
    case QAbstractSocket::UnconnectedState:
        connectTimer.stop();
        m_linked = false;
        return Down;
    default:
        return NoEvent;
    }
}

void ZelTcpLink::warnError() const
{
    // The status texts say only that the link is down; the log says why, once per failure
    // (refused, host not found, closed by the machine). A link that was up and dropped is
    // named as the link, not as the attempt that once opened it.
    if (m_linked)
        qCWarning(lcZelDevice).noquote().nospace()
            << "ZelCommonInterface: TCP link " << m_peer << " dropped: " << m_socket->errorString();
    else
        qCWarning(lcZelDevice).noquote().nospace()
            << "ZelCommonInterface::connect_tcp: " << m_peer << ": " << m_socket->errorString();
}

bool ZelTcpLink::acceptsFrames() const
{
    // Asked first, so Qt does not warn of a write to a closed device on its own.
    return m_socket && m_socket->isWritable();
}

void ZelTcpLink::takeDown()
{
    if (m_socket)
        m_socket->abort();
}

void ZelTcpLink::releaseTransport(bool later)
{
    if (!m_socket)
        return;
    m_socket->close();
    if (later) {
        m_socket->setParent(nullptr);
        m_socket->deleteLater();
    } else {
        delete m_socket;
    }
    m_socket = nullptr;
}

QString ZelTcpLink::errorString() const
{
    return m_socket ? m_socket->errorString() : QString();
}

bool ZelTcpLink::reportsOwnLoss()
{
    // A socket still up reports its loss through its state change.
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        return false;
    m_socket->abort();
    return true;
}

qint64 ZelTcpLink::transportHolds() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

bool ZelTcpLink::writeNext(ZelOutbox &outbox)
{
    return writeWhole(outbox.take(false));
}

bool ZelTcpLink::writeWhole(const QByteArray &frame)
{
    return m_socket->isWritable() && m_socket->write(frame) == frame.size();
}
