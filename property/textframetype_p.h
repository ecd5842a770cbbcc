// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QByteArray>

// The type of the frame in which a record's text value travels as it is ("PLT" for a PLT
// record), as ZelDeviceProperty::set_cmd_bytes() frames it; empty for a record whose frame is
// made of parts and for one that cannot be written.
QByteArray zelTextFrameType(ZelDeviceInterface::ZelDeviceCMDType type, int setCmd);
