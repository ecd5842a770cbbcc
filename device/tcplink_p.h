// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "link_p.h"

#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>

class QObject;
class QTcpSocket;

// The TCP link: a socket that is a child of the device object, and the time-out of an attempt
// that gets no answer.
class ZELDEVICE_EXPORT ZelTcpLink final : public ZelLink
{
public:
    ZelTcpLink();

    QString name() const override { return QStringLiteral("TCP"); }
    bool hasTransport() const override { return m_socket; }
    bool acceptsFrames() const override;
    void takeDown() override;
    void releaseTransport(bool later) override;
    QString peer() const override { return m_peer; }
    QString errorString() const override;
    bool reportsOwnLoss() override;

    // Creates the socket, a child of the device object, which wires its signals.
    QTcpSocket *createSocket(QObject *device);
    QTcpSocket *socket() const { return m_socket; }
    // An attempt is looking the host up or connecting.
    bool attempting() const;
    // The socket is up or closing: Qt ignores a new attempt on it.
    bool up() const;
    // Starts an attempt, its time-out armed first: one that fails at once stops it again.
    void open(const QString &host, quint16 port);
    // The time-out caught an attempt still under way: says so once; the caller ends it.
    bool timedOut() const;
    // The socket's state changed: keep-alive once up, the time-out ended either way.
    Event stateChanged(QAbstractSocket::SocketState state);
    // The socket reported an error; said once, naming the attempt or the link that dropped.
    void warnError() const;

    QTimer connectTimer;

protected:
    qint64 transportHolds() const override;
    bool writeNext(ZelOutbox &outbox) override;
    bool writeWhole(const QByteArray &frame) override;

private:
    QTcpSocket *m_socket = nullptr;
    // "host:port" of the running attempt, for its warnings.
    QString m_peer;
    // The link has been up since the last attempt started.
    bool m_linked = false;
};
