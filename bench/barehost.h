// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "replyprobe.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <vector>

// The least a Qt host spends on one cutter's traffic, without the plugin: a QTcpSocket to
// one of the FakeMachines, the same read frame every read period and the same heartbeat
// query every second, and the stamp of each answer read straight out of the bytes. The
// fleet's figures are judged against it, so a cost the plugin adds shows however fast the
// machine is.
class BareHost : public QObject
{
public:
    // readFrame is the read of "FEED_SPEED" exactly as the model device writes it.
    BareHost(const QByteArray &readFrame, int readPeriodMs = 10);

    // Connects to 127.0.0.1:port and starts the heartbeat; false when it does not connect.
    bool link(quint16 port);
    // Heartbeats on or off, and reads with them when asked; reads start after the given
    // delay, so many hosts need not fire together.
    void run(bool on, bool reads, int delayMs);

    const std::vector<ReplyProbe::Sample> &samples() const { return m_samples; }
    void clear() { m_samples.clear(); }

private:
    void take();

    QByteArray m_readFrame;
    QTcpSocket m_socket;
    QTimer m_reads;
    QTimer m_heartbeat;
    QByteArray m_pending;
    std::vector<ReplyProbe::Sample> m_samples;
};
