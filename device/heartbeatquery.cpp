// SPDX-License-Identifier: LGPL-3.0-or-later
#include "heartbeatquery_p.h"

#include <ZelDevice/zeldeviceproperty.h>

// Caches the read frame of the record last asked for; the returned reference is to the member that
// the next rebuild overwrites.
const QByteArray &ZelHeartbeatQuery::frameOf(ZelDeviceProperty &record)
{
    const ZelDeviceInterface::ZelDeviceCMDType type = record.cmd_type();
    const int getCmd = record.get_cmd_int();
    const int length = record.cmd_len();
    const QStringList param = record.param();
    // An empty frame, as on the first call, forces a build.
    if (m_frame.isEmpty() || type != m_type || getCmd != m_getCmd || length != m_length
        || param != m_param) {
        m_type = type;
        m_getCmd = getCmd;
        m_length = length;
        m_param = param;
        m_frame = record.get_cmd_bytes();
    }
    return m_frame;
}
