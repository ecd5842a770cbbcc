// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QObject>

class QPluginLoader;

namespace ZelTest {

// The model plugins: the Zel-KT9000View and the reference model of command family 437.
constexpr const char *kt9000ViewPlugin = ZEL_PLUGIN_FILE;
constexpr const char *family437Plugin = ZEL_FAMILY437_PLUGIN_FILE;

// A plugin's root object, loaded as a host loads it; the Zel-KT9000View's by default.
ZelDeviceInterface *pluginRoot(const char *file = kt9000ViewPlugin);

// A new device object of a plugin's model (the caller deletes it).
ZelCommonInterface *newModelDevice(const char *file = kt9000ViewPlugin);

} // namespace ZelTest
