// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::sendCMD(QByteArray frame)
{
    Q_UNUSED(frame)
}

void ZelCommonInterface::send_cmd(QByteArray frame)
{
    Q_UNUSED(frame)
}

void ZelCommonInterface::slot_tcp_socket_read() { }

void ZelCommonInterface::slot_usb_read(QByteArray data)
{
    Q_UNUSED(data)
}

void ZelCommonInterface::slot_usb_write(QByteArray data)
{
    Q_UNUSED(data)
}
