// SPDX-License-Identifier: LGPL-3.0-or-later
#include "simlink.h"


#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>

namespace ZelSim {

namespace {

// A host that never reads must not make the machine hoard its answers.
constexpr int maxQueuedBytes = 4 * 1024 * 1024;
// Pause between the pieces of a split frame, so they arrive as separate reads.
constexpr int pieceGapMs = 2;

// Printable junk: never STX or ETX, so it cannot open or close a frame.
QByteArray junk()
{
    QRandomGenerator *random = QRandomGenerator::global();
    // bounded() excludes its upper end: 1 to 8 bytes, each from 0x21 to 0x7e.
    QByteArray bytes(random->bounded(1, 9), Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random->bounded(0x21, 0x7f));
    return bytes;
}

} // namespace

SimLink::SimLink(const QString &name, const MachineFaults *faults, QObject *parent)
    : QObject(parent), m_name(name), m_faults(faults)
{
    m_pump.setSingleShot(true);
    connect(&m_pump, &QTimer::timeout, this, &SimLink::pump);
    m_clock.start();
}

SimLink::~SimLink() = default;

bool SimLink::isSilent()
{
    // A negative setting turns silence off; 0 means silent from the start.
    if (m_faults->silentAfterMs < 0 || m_clock.elapsed() < m_faults->silentAfterMs)
        return false;
    if (!m_silenceLogged) {
        m_silenceLogged = true;
        emit logLine(m_name + QStringLiteral(" goes silent"));
    }
    return true;
}

bool SimLink::sendFrame(const QByteArray &body, int delayMs)
{
    if (m_finished || isSilent())
        return false;
    QByteArray bytes = ZelFrameWriter::frame(body);
    if (m_faults->garbage)
        bytes.prepend(junk());
    // The junk counts towards the limit too, as it waits in the same queue.
    if (m_queuedBytes + bytes.size() > maxQueuedBytes) {
        emit logLine(m_name + QStringLiteral(" host reads nothing, frame dropped"));
        return false;
    }
    m_queuedBytes += bytes.size();
    // The queue keeps its order whatever the delays: a frame queued with delay 0 behind one due in
    // 500 ms leaves after it.
    m_queue.enqueue({bytes, m_clock.elapsed() + qMax(0, delayMs), m_faults->splitFrames});
    // A running timer means the head is waiting for its time or for the gap between pieces, so the
    // queue is left to it.
    if (!m_pump.isActive())
        pump();
    return true;
}

void SimLink::sendRaw(const QByteArray &bytes)
{
    // Unlike sendFrame, this ignores the silence switch and drops bytes over the limit without a
    // log line.
    if (m_finished || m_queuedBytes + bytes.size() > maxQueuedBytes)
        return;
    m_queuedBytes += bytes.size();
    m_queue.enqueue({bytes, m_clock.elapsed(), false});
    if (!m_pump.isActive())
        pump();
}

void SimLink::pump()
{
    while (!m_queue.isEmpty() && !m_finished) {
        Outgoing &head = m_queue.head();
        const qint64 wait = head.dueMs - m_clock.elapsed();
        if (wait > 0) {
            m_pump.start(int(wait));
            return;
        }
        if (head.mayBeSplit) {
            // A piece has 1 to 7 bytes: a 10-byte frame with draws of 7 and 5 leaves as 7 and then
            // 3.
            const int size = qMin(head.bytes.size(), QRandomGenerator::global()->bounded(1, 8));
            const QByteArray piece = head.bytes.left(size);
            head.bytes.remove(0, size);
            // The books are settled before writeBytes, because a write that ends the link runs
            // finish(), which clears the queue and would leave head dangling.
            m_queuedBytes -= size;
            if (head.bytes.isEmpty())
                m_queue.dequeue();
            writeBytes(piece);
            if (!m_queue.isEmpty())
                m_pump.start(pieceGapMs);
            return;
        }
        const Outgoing item = m_queue.dequeue();
        m_queuedBytes -= item.bytes.size();
        writeBytes(item.bytes);
    }
}

void SimLink::bytesArrived(const QByteArray &bytes)
{
    m_received.append(bytes);
    QList<QByteArray> frames;
    QByteArray next;
    // All whole frames are cut out before the first is announced, so m_received is not in use
    // while handlers run.
    while (m_reader.nextFrame(m_received, next))
        frames << next;
    if (const int dropped = m_reader.discardRead(m_received))
        emit logLine(m_name
                     + QStringLiteral(" unfinished frame too long, %1 bytes dropped").arg(dropped));
    // A handler may delete this link, so the guard is tested before any member is touched again.
    QPointer<SimLink> guard(this);
    for (const QByteArray &frame : frames) {
        ++m_framesReceived;
        emit frameReceived(this, frame);
        if (!guard || m_finished)
            return;
        // The frame that reaches the limit is still delivered. Settings of 0 and 1 both drop the
        // link after the first frame; a negative one never does.
        if (m_faults->dropAfterFrames >= 0 && m_framesReceived >= m_faults->dropAfterFrames) {
            emit logLine(m_name + QStringLiteral(" dropped after %1 frames").arg(m_framesReceived));
            close();
            return;
        }
    }
}

void SimLink::finish()
{
    // Makes sendFrame and sendRaw refuse more and ends a pump() loop that is still running further
    // up the stack.
    m_finished = true;
    m_pump.stop();
    m_queue.clear();
    m_queuedBytes = 0;
}

} // namespace ZelSim
