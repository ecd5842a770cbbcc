// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QObject>

class QPluginLoader;

namespace ZelTest {

// The plugin's root object, loaded as a host loads it.
ZelDeviceInterface *pluginRoot();

// A new device object of the model (the caller deletes it).
ZelCommonInterface *newModelDevice();

} // namespace ZelTest
