// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::sp1_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}

void ZelCommonInterface::sp2_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}
