// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

class ZelDeviceProperty;

// The heartbeat query, sent every tick: the record's read frame, built again only when what
// the frame is made of (type, read code, length, parameters) has changed.
class ZelHeartbeatQuery
{
public:
    const QByteArray &frameOf(ZelDeviceProperty &record);

private:
    ZelDeviceInterface::ZelDeviceCMDType m_type = ZelDeviceInterface::UnCMD;
    int m_getCmd = 0;
    int m_length = 0;
    QStringList m_param;
    QByteArray m_frame;
};
