// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

class QObject;
class ZelDeviceProperty;

/// @file
/// How a model plugin registers its parameters.

/// The property registry of a device object or a group record: every parameter is a dynamic
/// property of its owner, its key naming a pointer to its record. The catalogue builders of
/// ZelCommonInterface fill it; ZelCommonInterface::property_ptr() reads it back.
namespace ZelRegistry {

/// Registers @p record under @p key on @p owner, a device object or a group record, in place
/// of an earlier record under that key (which is not deleted). A device object deletes every
/// record registered on it when it goes, each once; a group record owns none, so a group's
/// members are registered on the device object as well.
ZELDEVICE_EXPORT void registerProperty(QObject *owner, const char *key, ZelDeviceProperty *record);

} // namespace ZelRegistry
