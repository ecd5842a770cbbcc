// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceproperty.h"

QByteArray ZelDeviceProperty::get_cmd_bytes() const
{
    return QByteArray();
}

QByteArray ZelDeviceProperty::set_cmd_bytes() const
{
    return QByteArray();
}

void ZelDeviceProperty::set_decode(const QString &text)
{
    Q_UNUSED(text)
}

void ZelDeviceProperty::set_decode(const QStringList &values)
{
    Q_UNUSED(values)
}
