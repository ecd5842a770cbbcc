// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::decode_cmd(QString line)
{
    Q_UNUSED(line)
}

void ZelCommonInterface::decode_task(QString item)
{
    Q_UNUSED(item)
}
