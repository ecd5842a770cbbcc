// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "frame_p.h"
#include "machinesimulator.h"

#include "joblimit.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QTimer>

namespace ZelSim {

// One link between the machine and a host. It cuts frames out of what arrives and sends
// what the machine says, misbehaving as the fault switches ask: pieces, junk, delay,
// silence, a dropped link.
class SimLink : public QObject
{
    Q_OBJECT
public:
    SimLink(const QString &name, const MachineFaults *faults, QObject *parent);
    ~SimLink() override;

    QString name() const { return m_name; }
    // Queues one frame around body after delayMs; false when the link keeps silent.
    bool sendFrame(const QByteArray &body, int delayMs);
    // Queues bytes as they are, behind everything queued before.
    void sendRaw(const QByteArray &bytes);
    // Ends the link at once; closed() follows.
    virtual void close() = 0;

signals:
    void frameReceived(ZelSim::SimLink *link, const QByteArray &frame);
    void closed(ZelSim::SimLink *link);
    void logLine(const QString &line);

protected:
    // Subclasses hand on what arrives and write what the queue lets out.
    void bytesArrived(const QByteArray &bytes);
    virtual void writeBytes(const QByteArray &bytes) = 0;
    // Stops the queue; a subclass calls it once when its link ends.
    void finish();

private:
    struct Outgoing
    {
        QByteArray bytes;
        qint64 dueMs;
        bool mayBeSplit;
    };

    bool isSilent();
    void pump();

    QString m_name;
    const MachineFaults *m_faults;
    // What arrived and is not a whole frame yet; a host's job is one frame, so the machine
    // takes frames up to the largest job.
    QByteArray m_received;
    ZelFrameReader m_reader{ZelTools::MaxJobFrameBytes};
    QQueue<Outgoing> m_queue;
    int m_queuedBytes = 0;
    QTimer m_pump;
    QElapsedTimer m_clock; // runs from the moment the link came up
    int m_framesReceived = 0;
    bool m_silenceLogged = false;
    bool m_finished = false;
};

} // namespace ZelSim
