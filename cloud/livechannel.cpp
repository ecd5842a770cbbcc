// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::connect_websocket() { }

void ZelCommonInterface::device_task_to_cloud() { }

void ZelCommonInterface::slot_websocket_connected() { }

void ZelCommonInterface::slot_websocket_disconnected() { }

void ZelCommonInterface::slot_websocket_error(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
}

void ZelCommonInterface::slot_websocket_text_received(QString message)
{
    Q_UNUSED(message)
}
