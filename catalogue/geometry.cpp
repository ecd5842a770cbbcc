// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::camera_offset_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::tool_space_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::work_area_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::scale_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::move_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}
