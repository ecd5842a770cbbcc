// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::setUSBPath(QString path)
{
    ZelDeviceInterface::setUSBPath(path);
}

void ZelCommonInterface::setIPAddress(QString address)
{
    ZelDeviceInterface::setIPAddress(address);
}

bool ZelCommonInterface::connectDevice()
{
    return false;
}

void ZelCommonInterface::connect_usb(QString path)
{
    Q_UNUSED(path)
}

void ZelCommonInterface::connect_tcp(QString host)
{
    Q_UNUSED(host)
}

void ZelCommonInterface::heartbeat_switch(bool on)
{
    Q_UNUSED(on)
}

void ZelCommonInterface::slot_usb_status(int s)
{
    Q_UNUSED(s)
}

void ZelCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState s)
{
    Q_UNUSED(s)
}

void ZelCommonInterface::slot_device_timer() { }
