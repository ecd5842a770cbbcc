// SPDX-License-Identifier: LGPL-3.0-or-later
#include "barehost.h"

#include "fakemachines.h"

namespace {
// The literal is split after \x02 because a hex escape takes in each hex digit that follows, so
// the 17 would join it.
const QByteArray HeartbeatQuery = QByteArrayLiteral("\x02"
                                                    "17;CCMD;1010;\x03");
const QByteArray StampField = QByteArrayLiteral("CMD;GET138:");
} // namespace

BareHost::BareHost(const QByteArray &readFrame, int readPeriodMs) : m_readFrame(readFrame)
{
    m_reads.setTimerType(Qt::PreciseTimer);
    m_reads.setInterval(readPeriodMs);
    connect(&m_reads, &QTimer::timeout, this, [this] { m_socket.write(m_readFrame); });
    m_heartbeat.setInterval(1000);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { m_socket.write(HeartbeatQuery); });
    connect(&m_socket, &QTcpSocket::readyRead, this, &BareHost::take);
}

bool BareHost::link(quint16 port)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!m_socket.waitForConnected(10000))
        return false;
    // Turns off Nagle's algorithm, which could hold a small frame back until earlier data is
    // acknowledged.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_heartbeat.start();
    return true;
}

void BareHost::run(bool on, bool reads, int delayMs)
{
    m_reads.stop();
    m_heartbeat.stop();
    if (!on)
        return;
    // Restarting puts the first beat a full second after this call, so a 2500 ms window holds two.
    m_heartbeat.start();
    if (reads)
        QTimer::singleShot(delayMs, Qt::PreciseTimer, &m_reads, [this] { m_reads.start(); });
}

void BareHost::take()
{
    m_pending += m_socket.readAll();
    for (;;) {
        const int end = m_pending.indexOf('\x03');
        // An unfinished frame stays in m_pending until more bytes arrive.
        if (end < 0)
            return;
        const int field = m_pending.lastIndexOf(StampField, end);
        if (field >= 0) {
            const int from = field + StampField.size();
            const int to = m_pending.indexOf(';', from);
            // Rejects an empty field, a missing semicolon (-1) and one beyond this frame's end.
            if (to > from && to < end) {
                const quint32 stamp = m_pending.mid(from, to - from).toUInt();
                // Unsigned subtraction survives the stamp's wrap: sent at 4294967290, read at 10,
                // gives 16.
                m_samples.push_back({stamp, qint64(quint32(FakeMachines::replyStampNow() - stamp))});
            }
        }
        m_pending.remove(0, end + 1);
    }
}
