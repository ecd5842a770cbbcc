// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "frame_p.h"
#include "inputreader.h"

#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceproperty.h>

#include <QtCore/QString>

#include <cstring>

namespace ZelFuzz {

// Bytes from the machine, cut into arrivals: each arrival is a length byte and that many
// bytes, or an expanding piece of up to 72 KiB, so an input of a few bytes reaches the
// 64 KiB frame bound. They enter the device object exactly as the USB transport hands them
// on, at most MaxArrivals per input: a run's cost per input stays flat as libFuzzer lengthens
// its inputs. Returns what went wrong, or an empty text.
constexpr int MaxArrivals = 32;

inline QString feedReceivePath(ZelCommonInterface *device, const QByteArray &input)
{
    ZelDeviceProperty *status = device->property_ptr("STATUS");
    const QVariant statusBefore = status ? status->value() : QVariant();
    bool statusMessage = false;
    const QMetaObject::Connection watch = QObject::connect(
            device, &ZelDeviceInterface::message,
            [&statusMessage](ZelDeviceInterface::ZelDeviceMessage kind, const QString &) {
                if (kind == ZelDeviceInterface::DevStatus)
                    statusMessage = true;
            });

    QString fault;
    InputReader reader(input);
    qint64 tail = 0; // bytes since the last ETX: all that the buffer may still hold
    for (int n = 0; n < MaxArrivals && !reader.atEnd() && fault.isEmpty(); ++n) {
        const QByteArray arrival = reader.expandingPiece(1024);
        // Qt 5's lastIndexOf() reads one byte at a time; memrchr is far faster on long arrivals.
        const void *etx = memrchr(arrival.constData(), '\x03', size_t(arrival.size()));
        tail = !etx ? tail + arrival.size()
                    : arrival.constData() + arrival.size() - static_cast<const char *>(etx) - 1;
        device->slot_usb_read(arrival);

        const int pending = device->pendingBytes();
        if (pending > ZelFrameReader::MaxFrameBytes)
            fault = QStringLiteral("receive buffer over its cap: %1").arg(pending);
        else if (pending > tail)
            fault = QStringLiteral("receive buffer keeps %1 bytes, only %2 unfinished")
                            .arg(pending)
                            .arg(tail);
        else if (status != device->property_ptr("STATUS")
                 || (status && status->value() != statusBefore))
            fault = QStringLiteral("a reply changed STATUS");
        else if (statusMessage)
            fault = QStringLiteral("a reply sent a link status message");
    }
    QObject::disconnect(watch);
    return fault;
}

} // namespace ZelFuzz
