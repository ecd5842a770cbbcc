// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "deviceobserver_p.h"
#include "dispatchtrace_p.h"
#include "frame_p.h"
#include "hostguard_p.h"
#include "outbox_p.h"
#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>

#include "sendwatch_p.h"

#include <QtCore/QMutexLocker>
#include <QtNetwork/QTcpSocket>

void ZelCommonInterface::sendCMD(QByteArray frame)
{
    if (frame.isEmpty())
        return;
    send_cmd(frame);
}

void ZelCommonInterface::send_cmd(QByteArray frame)
{
    const ZelDeviceProperty *mode = property_ptr("CONNECT_MODE");
    const ZelDeviceProperty *status = property_ptr("STATUS");
    if (!mode || !status)
        return;
    switch (toStatus(status->value())) {
    case DisConnected:
    case Warning:
    case Error:
        return;
    default:
        break;
    }

    // A host that wrote "STATUS" or "CONNECT_MODE" itself may name a transport that was never
    // created: the frame is dropped like any other.
    const bool tcp = linkIsTcp();
    if (tcp ? !tcp_socket : !usb_operate)
        return;
    // Told before the lock is taken: an observer's slot may send again.
    if (!ZelDeviceObservers::frameSent(this, frame))
        return;
    // One frame at a time on the wire.
    QMutexLocker locker(&send_lock);
    send_watch->queuing(queuedBytes());
    // Asked first, so Qt does not warn of a write to a closed device on its own.
    if (!tcp || tcp_socket->isWritable()) {
        m_outbox->enqueue(frame);
        if (feedLink())
            return;
    }
    // Reported once the lock is free: a slot reached from the report may send again.
    locker.unlock();
    failTcpWrite();
}

bool ZelCommonInterface::linkIsTcp()
{
    const ZelDeviceProperty *mode = property_ptr("CONNECT_MODE");
    return mode && mode->value().toString() == QLatin1String("TCP");
}

// Hands the transport the next slices of the waiting frames while it holds less than one
// slice; the rest follows as it takes bytes. False when a TCP write failed.
bool ZelCommonInterface::feedLink()
{
    const bool tcp = linkIsTcp();
    while (!m_outbox->isEmpty()) {
        if (tcp ? !tcp_socket : !usb_operate) {
            m_outbox->clear();
            return true;
        }
        if ((tcp ? tcp_socket->bytesToWrite() : usb_operate->bytesToWrite())
            >= ZelOutbox::SliceBytes)
            return true;
        if (!tcp) {
            usb_operate->send(QString::fromUtf8(m_outbox->take(true)));
            // A transport not open for writing refuses with a warning; the rest of the frame
            // and what waits behind it would only repeat it.
            if (usb_operate->bytesToWrite() == 0)
                m_outbox->clear();
            continue;
        }
        const QByteArray slice = m_outbox->take(false);
        if (!tcp_socket->isWritable() || tcp_socket->write(slice) != slice.size())
            return false;
    }
    return true;
}

void ZelCommonInterface::topUpLink()
{
    // Whoever holds the lock is feeding the link already.
    if (!send_lock.tryLock())
        return;
    const bool written = feedLink();
    send_lock.unlock();
    if (!written)
        failTcpWrite();
}

void ZelCommonInterface::failTcpWrite()
{
    m_outbox->clear();
    const ZelDeviceProperty *host = property_ptr("TCP");
    const ZelDeviceProperty *port = property_ptr("TCP_PORT");
    qWarning("ZelCommonInterface::send_cmd: cannot write to %s:%d: %s",
             qPrintable(host ? host->value().toString() : QString()),
             port ? port->value().toInt() : 0, qPrintable(tcp_socket->errorString()));
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::WriteFailed,
                                       tcp_socket->errorString()))
        return;
    // The link's own texts report it: a socket still up reports through its state change.
    if (tcp_socket->state() != QAbstractSocket::UnconnectedState) {
        tcp_socket->abort();
        return;
    }
    if (setStatus(DisConnected, QStringLiteral("TCP DISCONNECTED.")))
        stopDeviceTimer();
}

qint64 ZelCommonInterface::queuedBytes()
{
    if (linkIsTcp())
        return m_outbox->bytes() + (tcp_socket ? tcp_socket->bytesToWrite() : 0);
    return m_outbox->bytes() + (usb_operate ? usb_operate->bytesToWrite() : 0);
}

void ZelCommonInterface::slot_tcp_socket_read()
{
    if (!stampLastTime())
        return;
    if (!tcp_socket)
        return;
    recv_buffer.append(tcp_socket->readAll());
    decode_buffer();
}

void ZelCommonInterface::slot_usb_read(QByteArray data)
{
    if (!stampLastTime())
        return;
    recv_buffer.append(data);
    decode_buffer();
}

void ZelCommonInterface::decode_buffer()
{
    // A slot reached from a dispatched frame may spin the event loop and append more bytes:
    // the outer call's reader picks them up.
    if (m_decoding)
        return;
    m_decoding = true;
    // The host may delete this device object from a slot reached during dispatch.
    const ZelHostGuard guard(this);
    QString line;
    while (m_frameReader->nextFrame(recv_buffer, line)) {
        ZelDispatchTrace trace;
        decode_cmd(line);
        if (guard.gone() || !ZelDeviceObservers::frameReceived(this, line, trace))
            return;
    }
    m_frameReader->discardRead(recv_buffer);
    m_decoding = false;
}

int ZelCommonInterface::pendingBytes() const
{
    return recv_buffer.size();
}

void ZelCommonInterface::slot_usb_write(QByteArray data)
{
    // The transport echoes what it wrote: proof that the machine takes bytes.
    Q_UNUSED(data)
    send_watch->progressed();
    if (!m_outbox->isEmpty())
        m_outbox->topUp.start();
}
