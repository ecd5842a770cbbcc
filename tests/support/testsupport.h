// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QObject>

class QPluginLoader;

namespace ZelTest {

// The model plugins: the Zel-KT9000View and the reference model of command family 437. The
// environment's ZEL_FAMILY437_PLUGIN_FILE names another build of the family-437 plugin to test
// instead of this tree's (one built out of tree against the installed SDK).
constexpr const char *kt9000ViewPlugin = ZEL_PLUGIN_FILE;
extern const char *const family437Plugin;
// Whether the environment named the family-437 plugin.
bool family437PluginGiven();

// A plugin's root object, loaded as a host loads it; the Zel-KT9000View's by default.
ZelDeviceInterface *pluginRoot(const char *file = kt9000ViewPlugin);

// A new device object of a plugin's model (the caller deletes it).
ZelCommonInterface *newModelDevice(const char *file = kt9000ViewPlugin);

} // namespace ZelTest
