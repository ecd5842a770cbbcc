// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelfamily437reference.h"

#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeldeviceregistry.h>

#include <QtCore/QJsonObject>

namespace {

// The identity entries in the order a family-157 machine reports them.
const char *const identityKeys[] = {"DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE"};

} // namespace

ZelDeviceInterface *ZelFamily437Reference::initInstance()
{
    auto *device = new ZelFamily437Reference();
    init437(device);
    info_437(device);
    camera_offset_437(device);
    scale_437(device);
    work_area_437(device);

    auto *name = new ZelDeviceProperty();
    name->init(tr("命令族437参考机型"), tr("名称"), QStringLiteral(""), 0, 0, 0, UnCMD,
               QStringList());
    name->setProperty("WIDGET", QJsonObject{{QStringLiteral("widget"), QStringLiteral("QLabel")}});
    ZelRegistry::registerProperty(device, "DEVICE_MODEL_NAME", name);

    // This family reads each identity entry with a command of its own and has no command for
    // all of them. The group only names them, under the key a host reads the machine's
    // identity by on either family: no codes, its value the list of its members' keys.
    QStringList keys;
    for (const char *key : identityKeys)
        keys.append(QLatin1String(key));
    auto *info = new ZelDeviceProperty();
    info->init(keys, tr("机器信息"), QStringLiteral(""), 0, 0, 0, UnCMD, QStringList());
    for (const char *key : identityKeys)
        ZelRegistry::registerProperty(info, key, device->property_ptr(key));
    ZelRegistry::registerProperty(device, "DEVICE_INFO", info);

    return device;
}

QStringList ZelFamily437Reference::userProperty()
{
    return {QStringLiteral("WORK_MODE"), QStringLiteral("CAMERA_OFFSET")};
}

QStringList ZelFamily437Reference::sysProperty()
{
    return {QStringLiteral("DEVICE_MODEL_NAME"),
            QStringLiteral("DEVICE_INFO"),
            QStringLiteral("FIRMWARE"),
            QStringLiteral("DEVICE_ID"),
            QStringLiteral("PCB_ID"),
            QStringLiteral("PCB_VERSION"),
            QStringLiteral("WORKAREA"),
            QStringLiteral("SCALE")};
}
