// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPluginLoader>
#include <QtCore/QString>

class ZelDeviceInterface;

// The device plugin loaded as a host loads it: QPluginLoader, the root object cast to
// ZelDeviceInterface, initInstance() for the device object. The path may leave out the
// platform's prefix and suffix ("lib", ".so").
class DevicePlugin
{
    Q_DECLARE_TR_FUNCTIONS(DevicePlugin)
public:
    // A new device object, owned by the caller; null with error set (one sentence, no final
    // period) when the plugin cannot be loaded or gives none.
    ZelDeviceInterface *createDevice(const QString &path, QString *error);

private:
    QPluginLoader m_loader;
};
