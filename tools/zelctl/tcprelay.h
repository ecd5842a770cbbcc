// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

// A loopback relay between the device object and the machine: zelctl sees every byte in both
// directions (for --trace, and to know when the machine has answered) while the device object
// talks TCP exactly as it would to the machine itself.
class TcpRelay : public QObject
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
    // Bytes of the device object passed on to the machine so far, and those of them that
    // still wait in the socket.
    qint64 forwardedToMachine() const { return m_forwarded; }
    qint64 pendingToMachine() const;

signals:
    void upstreamConnected();
    void failed(const QString &reason);
    void closed();
    void toMachine(const QByteArray &block);
    void toDevice(const QByteArray &block);
    // Every complete frame (STX through ETX) the machine sent, once it has been forwarded.
    void frameToDevice(const QByteArray &frame);

private:
    void onUpstreamConnected();
    void onNewConnection();
    void forwardToDevice();
    void forwardToMachine();
    void cutFrames(const QByteArray &block);
    void shutDown();

    QTcpServer m_server;
    QTcpSocket *m_upstream = nullptr;
    QTcpSocket *m_downstream = nullptr;
    QByteArray m_early; // machine bytes that arrived before the device object connected
    QByteArray m_frames;
    qint64 m_forwarded = 0;
    bool m_closed = false;
};
