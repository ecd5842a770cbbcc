// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::device_task_record_to_cloud() { }

void ZelCommonInterface::cloud_device_workrecord(QJsonObject object)
{
    Q_UNUSED(object)
}
