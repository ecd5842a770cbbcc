// SPDX-License-Identifier: LGPL-3.0-or-later
#include "deviceplugin.h"

#include <ZelDevice/zeldeviceinterface.h>

#include <QtCore/QFileInfo>

ZelDeviceInterface *DevicePlugin::createDevice(const QString &path, QString *error)
{
    // Given an absolute path, QPluginLoader tries the platform's prefix and suffix itself and
    // keeps no name it could not find; a relative one it would look for in Qt's plugin folders.
    m_loader.setFileName(QFileInfo(path).absoluteFilePath());
    if (m_loader.fileName().isEmpty() && !QFileInfo::exists(path)) {
        *error = tr("cannot load the device plugin %1: there is no such file").arg(path);
        return nullptr;
    }
    QObject *instance = m_loader.instance();
    if (!instance) {
        QString reason = m_loader.errorString();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        *error = tr("cannot load the device plugin %1: %2").arg(path, reason);
        return nullptr;
    }
    auto *root = qobject_cast<ZelDeviceInterface *>(instance);
    if (!root) {
        *error = tr("%1 is a Qt plugin but not a Zel device plugin (no %2 interface)")
                     .arg(path, QLatin1String(ZelDeviceInterface_iid));
        return nullptr;
    }
    ZelDeviceInterface *device = root->initInstance();
    if (!device)
        *error = tr("the plugin %1 made no device object").arg(path);
    return device;
}
