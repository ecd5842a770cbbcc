// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include "outbox_p.h"
#include "sendwatch_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTimer>

// One way to the machine: its transport, the frames waiting for it and whether the machine
// still takes them. The device object holds one per transport and talks to whichever
// "CONNECT_MODE" names; the transport itself is created on the first connection over it.
class ZELDEVICE_EXPORT ZelLink
{
public:
    // What a link event does to the device object's link state.
    enum Event { NoEvent, Up, Failed, Down };

    virtual ~ZelLink() = default;

    // "TCP" or "USB": the value of "CONNECT_MODE" and the first word of the link's texts.
    virtual QString name() const = 0;
    virtual bool hasTransport() const = 0;
    // Whether a frame may be queued now; a link that says no has failed its write.
    virtual bool acceptsFrames() const { return true; }
    // Ends the link; its loss arrives as a link event like any other.
    virtual void takeDown() = 0;
    // Deletes the transport, or has it deleted on the next pass of the event loop when the
    // device object goes from inside one of its signals.
    virtual void releaseTransport(bool later) = 0;
    // A write failed: the log line's peer and reason, and whether the link reports its loss
    // itself (else the device object reports it).
    virtual QString peer() const = 0;
    virtual QString errorString() const = 0;
    virtual bool reportsOwnLoss() = 0;

    // Queues a frame and hands the transport what it can take now. False when a write failed.
    bool send(const QByteArray &frame)
    {
        const qint64 held = transportHolds();
        m_sendWatch.queuing(m_outbox.bytes() + held);
        // With nothing queued, a frame of a slice at most leaves whole at once, as feed() would
        // hand it over, without a trip through the queue.
        if (m_outbox.isEmpty() && frame.size() <= ZelOutbox::SliceBytes
            && held < ZelOutbox::SliceBytes)
            return !hasTransport() || writeWhole(frame);
        m_outbox.enqueue(frame);
        return feed();
    }
    // The same for a frame whose payload is text, framed as it leaves.
    bool send(const ZelTextFrame &frame)
    {
        m_sendWatch.queuing(queuedBytes());
        m_outbox.enqueue(frame);
        return feed();
    }
    // Hands the transport the next slices while it holds less than one slice; the rest follows
    // as it takes bytes. False when a write failed.
    bool feed();
    // The transport took bytes: proof that the machine reads. The next slices follow on the
    // next turn of the event loop.
    void taken()
    {
        m_sendWatch.progressed();
        if (!m_outbox.isEmpty())
            m_outbox.topUp.start();
    }
    // Bytes sent on the link that the machine has not taken yet.
    qint64 queuedBytes() const { return m_outbox.bytes() + transportHolds(); }
    bool stalled(qint64 limitSecs) const { return m_sendWatch.stalled(queuedBytes(), limitSecs); }
    void dropQueued() { m_outbox.clear(); }

    QTimer &topUpTimer() { return m_outbox.topUp; }
    ZelSendWatch &sendWatch() { return m_sendWatch; }

protected:
    ZelLink() = default;
    virtual qint64 transportHolds() const = 0;
    // Hands the transport the next part of the oldest frame. False when the write failed.
    virtual bool writeNext(ZelOutbox &outbox) = 0;
    // Hands the transport a whole frame of bytes of a slice at most. False when the write
    // failed.
    virtual bool writeWhole(const QByteArray &frame) = 0;

private:
    Q_DISABLE_COPY(ZelLink)
    ZelOutbox m_outbox;
    ZelSendWatch m_sendWatch;
};
