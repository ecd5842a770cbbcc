// SPDX-License-Identifier: LGPL-3.0-or-later
#include <ZelDevice/zelcommoninterface.h>

#include <ZelDevice/usboperate.h>
#include <ZelDevice/zeldeviceproperty.h>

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

    // One frame at a time on the wire. A host that wrote "STATUS" or "CONNECT_MODE" itself may
    // name a transport that was never created: the frame is dropped like any other.
    QMutexLocker locker(&send_lock);
    if (mode->value().toString() == QLatin1String("TCP")) {
        if (tcp_socket)
            tcp_socket->write(frame);
    } else if (usb_operate) {
        usb_operate->send(QString::fromUtf8(frame));
    }
}

void ZelCommonInterface::slot_tcp_socket_read()
{
    stampLastTime();
    if (!tcp_socket)
        return;
    recv_buffer.append(tcp_socket->readAll());
    decode_buffer();
}

void ZelCommonInterface::slot_usb_read(QByteArray data)
{
    stampLastTime();
    recv_buffer.append(data);
    decode_buffer();
}

void ZelCommonInterface::slot_usb_write(QByteArray data)
{
    // The transport echoes what it wrote; nothing needs it.
    Q_UNUSED(data)
}
