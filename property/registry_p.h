// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceregistry.h>

class QObject;
class ZelDeviceProperty;

// The rest of the property registry, for the library and its tests; not installed. A record's own entries
// "WIDGET" and "UI_CTRL" are dynamic properties too, but hold no record.
namespace ZelRegistry {

// Registers record under key on owner and releases the record it replaces, which has no other
// owner. The release waits for the next event-loop pass, so a caller still holding the earlier
// record this turn is not left dangling.
ZELDEVICE_EXPORT void replaceProperty(QObject *owner, const char *key, ZelDeviceProperty *record);

// The record under key: null for a missing key, a null variant, or a value that is not a
// pointer.
ZELDEVICE_EXPORT ZelDeviceProperty *lookupProperty(const QObject *owner, const char *key);

// Deletes every record registered on owner (each once, should one sit under two keys) and
// removes all its dynamic properties.
ZELDEVICE_EXPORT void releaseRegistry(QObject *owner);

} // namespace ZelRegistry
