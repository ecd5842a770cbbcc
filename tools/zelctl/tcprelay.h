// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "devicerelay.h"

#include <QtNetwork/QTcpServer>

class QTcpSocket;

// The relay over TCP: the device object connects to a loopback port of zelctl, which holds the
// connection to the machine.
class TcpRelay : public DeviceRelay
{
    Q_OBJECT
public:
    explicit TcpRelay(QObject *parent = nullptr);
    ~TcpRelay() override;

    // Connects to the machine first; once that link is up, listens on a free loopback port
    // for the one connection of the device object (listenPort()).
    void connectUpstream(const QString &host, quint16 port);
    quint16 listenPort() const;
    bool isUp() const;
    qint64 pendingToMachine() const override;

signals:
    void upstreamConnected();
    void failed(const QString &reason);

private:
    void onUpstreamConnected();
    void onNewConnection();
    void forwardToDevice();
    void forwardToMachine();
    void shutDown();

    QTcpServer m_server;
    QTcpSocket *m_upstream = nullptr;
    QTcpSocket *m_downstream = nullptr;
    QByteArray m_early; // machine bytes that arrived before the device object connected
    bool m_closed = false;
};
