// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "cloudclientharness.h"
#include "codecharness.h"
#include "inputreader.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QCoreApplication>

namespace ZelFuzz {

// A bounded number of ops per input keeps a run's cost per input flat as libFuzzer lengthens
// its inputs.
constexpr int MaxLiveChannelOps = 12;

inline QVariant valueOf(ZelCommonInterface *device, const char *key)
{
    const ZelDeviceProperty *record = device->property_ptr(key);
    return record ? record->value() : QVariant();
}

// The live channel of a registered device object, op by op: texts from the service, task
// reports from the machine and previews from the host, which change what an answer carries.
// A text only prompts an answer on the live socket: it changes no record and makes no request
// of the service.
inline QString feedLiveChannel(ZelCommonInterface *device, FakeCloudNetwork *network,
                               const QByteArray &input)
{
    InputReader reader(input);
    const QVariant cloudRecord = valueOf(device, "DEVICE_CLOUD");
    for (int n = 0; n < MaxLiveChannelOps && !reader.atEnd(); ++n) {
        const QVariant task = valueOf(device, "TASK");
        const quint8 op = reader.byte();
        switch (op % 3) {
        case 0:
            // The socket refuses a text over 1 MiB before it reaches the slot, and the slot
            // keeps no bound of its own to reach: short texts, as each costs a digest.
            device->slot_websocket_text_received(InputReader::text(reader.piece()));
            break;
        case 1:
            device->slot_usb_read(reader.piece());
            break;
        default:
            if (ZelDeviceProperty *preview = device->property_ptr("FILE_PREVIEW"))
                preview->setValue(hostValue(reader));
            break;
        }
        QCoreApplication::processEvents();
        if (op % 3 == 0 && !sameValue(valueOf(device, "TASK"), task))
            return QStringLiteral("a live text changed TASK");
        if (!sameValue(valueOf(device, "DEVICE_CLOUD"), cloudRecord))
            return QStringLiteral("the live channel changed DEVICE_CLOUD");
        if (network->openCount() != 0)
            return QStringLiteral("the live channel made a request of the service");
    }
    return QString();
}

} // namespace ZelFuzz
