// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::startTask() { }

void ZelCommonInterface::stopTask() { }

void ZelCommonInterface::move(int first, int second)
{
    Q_UNUSED(first)
    Q_UNUSED(second)
}
