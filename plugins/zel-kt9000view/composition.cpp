// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeldeviceregistry.h>

#include <QtCore/QJsonObject>

// Builds a device object for this model and names the records a host may list. The family-157
// catalogue calls fill the new device first, then the model's name and back-cut records are
// registered on it by key. The two list methods return keys only, so a key spelled differently
// there would no longer match its registered record.
ZelDeviceInterface *ZelKT9000View::initInstance()
{
    // Created without a parent, so no QObject parent will delete it.
    auto *device = new ZelKT9000View();
    init157(device);
    feed_157(device);
    camera_offset_157(device);
    tool_space_157(device);
    info_157(device);
    move_157(device);
    scale_157(device);
    work_area_157(device);
    sp1_157(device);
    sp2_157(device);

    if (ZelDeviceProperty *model = device->property_ptr("DEVICE_MODEL"))
        model->setValue(QStringLiteral("Zel-KT9000View"));

    auto *name = new ZelDeviceProperty();
    // Type UnCMD with zero codes makes both command builders return empty bytes, so this label
    // never reaches the machine.
    name->init(tr("主动转刀自送料平板机"), tr("名称"), QStringLiteral(""), 0, 0, 0, UnCMD,
               QStringList());
    name->setProperty("WIDGET", QJsonObject{{QStringLiteral("widget"), QStringLiteral("QLabel")}});
    ZelRegistry::registerProperty(device, "DEVICE_MODEL_NAME", name);

    // Back cut: off (index 0) or on (index 1); the items keep their three leading blanks.
    auto *backCut = new ZelDeviceProperty();
    // The unsigned initial value makes replies decode as unsigned numbers. With length 1, a read
    // sends "GET140;" and choosing index 1 sends "SET140:1;".
    backCut->init(QVariant(0u), tr("背切"), QStringLiteral(""), 140, 140, 1, CMD, QStringList());
    const QString options = tr("   关") + QLatin1Char(';') + tr("   开");
    backCut->setProperty("WIDGET",
                         QJsonObject{{QStringLiteral("widget"), QStringLiteral("QComboBox")},
                                     {QStringLiteral("option"), options}});
    ZelRegistry::registerProperty(device, "BACK_CUT", backCut);

    return device;
}

QStringList ZelKT9000View::userProperty()
{
    return {QStringLiteral("WORK_MODE"),     QStringLiteral("PU_SPEED"),
            QStringLiteral("BACK_CUT"),      QStringLiteral("TOOL_SPACE"),
            QStringLiteral("CAMERA_OFFSET"), QStringLiteral("SP1"),
            QStringLiteral("SP2"),           QStringLiteral("FEED")};
}

QStringList ZelKT9000View::sysProperty()
{
    return {QStringLiteral("DEVICE_MODEL_NAME"),
            QStringLiteral("DEVICE_INFO"),
            QStringLiteral("FIRMWARE"),
            QStringLiteral("DEVICE_ID"),
            QStringLiteral("PCB_ID"),
            QStringLiteral("PCB_VERSION"),
            QStringLiteral("WORKAREA"),
            QStringLiteral("SCALE"),
            QStringLiteral("DEVICE_CONFIG_NO")};
}
