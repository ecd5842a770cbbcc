// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::init437(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::info_437(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::camera_offset_437(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::scale_437(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::work_area_437(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}
