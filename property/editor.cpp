// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceproperty.h"

#include <QtWidgets/QWidget>

void ZelDeviceProperty::create_ui_ctrl(QWidget *parent, QString name, bool showUnit)
{
    Q_UNUSED(parent)
    Q_UNUSED(name)
    Q_UNUSED(showUnit)
}

void ZelDeviceProperty::to_ui_ctrl() { }

void ZelDeviceProperty::from_ui_ctrl() { }
