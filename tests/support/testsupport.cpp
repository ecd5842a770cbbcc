// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QPluginLoader>

#include <map>

namespace ZelTest {

ZelDeviceInterface *pluginRoot(const char *file)
{
    // One loader per plugin for the whole run, as a host keeps its plugins loaded.
    static std::map<QString, QPluginLoader> loaders;
    const QString path = QString::fromUtf8(file);
    QPluginLoader &loader = loaders.try_emplace(path, path).first->second;
    return qobject_cast<ZelDeviceInterface *>(loader.instance());
}

ZelCommonInterface *newModelDevice(const char *file)
{
    ZelDeviceInterface *root = pluginRoot(file);
    return root ? qobject_cast<ZelCommonInterface *>(root->initInstance()) : nullptr;
}

} // namespace ZelTest
