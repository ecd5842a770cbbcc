// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zeldeviceproperty.h"
#include "zelcommoninterface.h"

QByteArray ZelDeviceProperty::pack(const QString &payload, const QString &type) const
{
    Q_UNUSED(payload)
    Q_UNUSED(type)
    return QByteArray();
}

void ZelCommonInterface::decode_buffer() { }

void ZelCommonInterface::decode_cmd(QString item, QString &name, int &number, QString &value)
{
    Q_UNUSED(item)
    name.clear();
    number = 0;
    value.clear();
}
