// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QtGlobal>

class ZelDeviceProperty;

// The moment bytes arrived, stored into a record as setValue() would store the local date and
// time of that moment: the same signal, the same value when read. The conversion to local
// time waits until the value is read, so a record nobody reads between arrivals costs a clock
// reading per arrival, and a zone changed meanwhile is the one the reader sees.
class ZELDEVICE_EXPORT ZelArrivalStamp
{
public:
    // Emits valueChanged() as setValue() would; a receiver may delete the record.
    static void store(ZelDeviceProperty &record, qint64 epochMs);
    // Whether the record still holds the stamp of that moment that store() left.
    static bool holds(const ZelDeviceProperty &record, qint64 epochMs);
};
