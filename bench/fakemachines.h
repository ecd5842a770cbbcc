// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "frame_p.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <thread>
#include <vector>

// Small cutters on loopback TCP for the benchmarks, each on a port of its own, all served by
// one thread of plain sockets so they cost the host's thread nothing. A machine answers
//   the heartbeat query        STX "17;CCMD;1010;" ETX  with  CCMD;1010,1;  ("HEARTBEAT" 1)
//   a read of "FEED_SPEED"     CMD;GET138;              with  CMD;GET138:<stamp>;
// where the stamp is replyStampNow() at the moment of writing, so the host can tell how long
// the answer took to reach the record. Anything else is taken and not answered.
// Independent machines do not answer in step: machine i answers a read at the next of its own
// slots, every answer period (10 ms unless given) at a phase of i / count of the period, so the
// answers of a fleet spread evenly over the period however the host's reads bunch up.
class FakeMachines
{
public:
    explicit FakeMachines(int count, int answerPeriodMs = 10);
    ~FakeMachines();
    Q_DISABLE_COPY(FakeMachines)

    bool isListening() const { return m_listening; }
    quint16 port(int machine) const { return m_ports.at(size_t(machine)); }

    // Nanoseconds of the steady clock, cut to 32 bits: differences under 4 s come out right.
    static quint32 replyStampNow();

private:
    struct Link
    {
        int fd = -1;
        int machine = 0;
        QByteArray pending;
        ZelFrameReader reader;
        int readsOwed = 0;
        qint64 dueAt = 0;
    };

    static qint64 nowNs();
    qint64 nextSlot(const Link &link, qint64 now) const;
    void serve();
    void take(Link &link);

    qint64 m_answerPeriodNs;
    std::vector<int> m_listeners;
    std::vector<quint16> m_ports;
    std::vector<Link> m_links;
    int m_wake[2] = {-1, -1};
    bool m_listening = false;
    std::thread m_thread;
};
