// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>

// The reference model of command family 437: the plugin's root object and the class of every
// device object it creates. It composes the family-437 catalogue, in which almost every
// parameter travels as a CCMD with separate get and set codes, and shows that a model is one
// more small plugin on the same library. Replies go through the common dispatcher alone: this
// family answers a read with a status field before the values.
class ZelFamily437Reference : public ZelCommonInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE
                          "zelfamily437reference.json")
    Q_INTERFACES(ZelDeviceInterface)
public:
    explicit ZelFamily437Reference(QObject *parent = nullptr);
    ~ZelFamily437Reference() override;

    ZelDeviceInterface *initInstance() override;
    QStringList userProperty() override;
    QStringList sysProperty() override;
};
