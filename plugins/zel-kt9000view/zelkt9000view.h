// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>

// The Zel-KT9000View cutter: the plugin's root object and the class of every device object
// it creates. It composes the family-157 catalogue and adds the model's own parameters.
class ZelKT9000View : public ZelCommonInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "zelkt9000view.json")
    Q_INTERFACES(ZelDeviceInterface)
public:
    explicit ZelKT9000View(QObject *parent = nullptr);
    ~ZelKT9000View() override;

    ZelDeviceInterface *initInstance() override;
    QStringList userProperty() override;
    QStringList sysProperty() override;
    int icon() override;
    void decode_cmd(QString line) override;
};
