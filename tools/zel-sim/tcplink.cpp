// SPDX-License-Identifier: LGPL-3.0-or-later
#include "tcplink.h"

#include <QtNetwork/QTcpSocket>

namespace ZelSim {

TcpLink::TcpLink(QTcpSocket *socket, const QString &name, const MachineFaults *faults,
                 QObject *parent)
    : SimLink(name, faults, parent), m_socket(socket)
{
    m_socket->setParent(this);
    // Pieces of a split frame must leave as they are written, not coalesced.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { bytesArrived(m_socket->readAll()); });
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpLink::end);
}

void TcpLink::close()
{
    m_socket->abort();
    end();
}

void TcpLink::writeBytes(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

void TcpLink::end()
{
    if (m_ended)
        return;
    m_ended = true;
    finish();
    emit closed(this);
}

} // namespace ZelSim
