// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QPluginLoader>

namespace ZelTest {

ZelDeviceInterface *pluginRoot()
{
    static QPluginLoader loader(QStringLiteral(ZEL_PLUGIN_FILE));
    return qobject_cast<ZelDeviceInterface *>(loader.instance());
}

ZelCommonInterface *newModelDevice()
{
    ZelDeviceInterface *root = pluginRoot();
    return root ? qobject_cast<ZelCommonInterface *>(root->initInstance()) : nullptr;
}

} // namespace ZelTest
