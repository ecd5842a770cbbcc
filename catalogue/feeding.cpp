// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::feed_157(ZelDeviceInterface *device)
{
    Q_UNUSED(device)
}
