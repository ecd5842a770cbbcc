// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QPluginLoader>

#include <cstdlib>
#include <map>

namespace {

const char *const givenFamily437Plugin = std::getenv("ZEL_FAMILY437_PLUGIN_FILE");

} // namespace

namespace ZelTest {

const char *const family437Plugin
    = givenFamily437Plugin ? givenFamily437Plugin : ZEL_FAMILY437_PLUGIN_FILE;

bool family437PluginGiven()
{
    return givenFamily437Plugin != nullptr;
}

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
