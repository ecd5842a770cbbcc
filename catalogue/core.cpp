// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

ZelDeviceInterface *ZelCommonInterface::initInstance()
{
    auto *device = new ZelCommonInterface();
    init157(device);
    return device;
}

void ZelCommonInterface::init157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}
