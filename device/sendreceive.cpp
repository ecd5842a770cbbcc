// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include "deviceobserver_p.h"
#include "dispatchtrace_p.h"
#include "frame_p.h"
#include "logging_p.h"
#include "textframetype_p.h"
#include <ZelDevice/zelhostguard.h>
#include "tcplink_p.h"
#include "usblink_p.h"
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeltextframe.h>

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
    passGate(frame);
}

void ZelCommonInterface::sendCMD(const ZelTextFrame &frame)
{
    passGate(frame);
}

template<typename Frame> void ZelCommonInterface::passGate(const Frame &frame)
{
    ZelLink *link = linkForFrames();
    if (!link)
        return;
    // Told before the lock is taken: an observer's slot may send again.
    if (!ZelDeviceObservers::frameSent(this, frame))
        return;
    // One frame at a time on the wire.
    QMutexLocker locker(&send_lock);
    if (link->acceptsFrames() && link->send(frame))
        return;
    // Reported once the lock is free: a slot reached from the report may send again.
    locker.unlock();
    failWrite(*link);
}

void ZelCommonInterface::sendRecordText(ZelDeviceProperty &record)
{
    const QByteArray type = zelTextFrameType(record.cmd_type(), record.set_cmd_int());
    if (type.isEmpty())
        sendCMD(record.set_cmd_bytes());
    else
        sendCMD(ZelTextFrame(type, record.value().toString()));
}

ZelLink *ZelCommonInterface::linkForFrames()
{
    const ZelDeviceProperty *status = cycleRecord(StatusRecord);
    if (!status)
        return nullptr;
    switch (toStatus(status->value())) {
    case DisConnected:
    case Warning:
    case Error:
        return nullptr;
    default:
        break;
    }
    // A host that wrote "STATUS" or "CONNECT_MODE" itself may name a transport that was never
    // created: the frame is dropped like any other.
    ZelLink *link = activeLink();
    return link && link->hasTransport() ? link : nullptr;
}

ZelLink *ZelCommonInterface::activeLink()
{
    // "TCP" names the TCP link; any other text the USB link.
    const ZelDeviceProperty *mode = cycleRecord(ConnectModeRecord);
    if (!mode)
        return nullptr;
    if (mode->value().toString() == QLatin1String("TCP"))
        return m_tcpLink.data();
    return m_usbLink.data();
}

void ZelCommonInterface::topUpLink(ZelLink &link)
{
    // Whoever holds the lock is feeding the link already.
    if (!send_lock.tryLock())
        return;
    const bool written = link.feed();
    send_lock.unlock();
    if (!written)
        failWrite(link);
}

void ZelCommonInterface::failWrite(ZelLink &link)
{
    link.dropQueued();
    qCWarning(lcZelDevice, "ZelCommonInterface::send_cmd: cannot write to %s: %s",
              qPrintable(link.peer()), qPrintable(link.errorString()));
    if (!ZelDeviceObservers::linkFault(this, ZelDeviceObserver::WriteFailed, link.errorString()))
        return;
    // The link's own texts report it.
    if (link.reportsOwnLoss())
        return;
    if (setStatus(DisConnected, link.name() + QLatin1String(" DISCONNECTED.")))
        stopDeviceTimer();
}

qint64 ZelCommonInterface::queuedBytes()
{
    const ZelLink *link = activeLink();
    return link ? link->queuedBytes() : 0;
}

void ZelCommonInterface::slot_tcp_socket_read()
{
    if (!stampLastTime())
        return;
    QTcpSocket *socket = m_tcpLink->socket();
    if (!socket)
        return;
    // Straight into the receive buffer: readAll() would read into a buffer of 4 KiB at least
    // and shrink it again for every reply of some twenty bytes.
    const qint64 available = socket->bytesAvailable();
    if (available > 0) {
        const int had = recv_buffer.size();
        recv_buffer.resize(had + int(available));
        const qint64 read = socket->read(recv_buffer.data() + had, available);
        recv_buffer.resize(had + int(qMax<qint64>(read, 0)));
    }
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
    m_usbLink->taken();
}
