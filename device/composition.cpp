// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

// Each call is forwarded to ZelCommonInterface by qualified name; unqualified, it would call
// itself without end.
ZelDeviceInterface *ZelKT9000View::initInstance()
{
    return ZelCommonInterface::initInstance();
}

QStringList ZelKT9000View::userProperty()
{
    return ZelCommonInterface::userProperty();
}

QStringList ZelKT9000View::sysProperty()
{
    return ZelCommonInterface::sysProperty();
}
