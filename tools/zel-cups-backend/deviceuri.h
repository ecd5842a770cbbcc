// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <deviceaddress.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

// The queue's device URI: "zel://HOST[:PORT]" for a machine on the network (port 9100 unless
// given), "zel:/PATH" for one on a USB device node of this computer.
struct DeviceUri
{
    Q_DECLARE_TR_FUNCTIONS(DeviceUri)
public:
    static constexpr const char *Scheme = "zel";

    // An address with its error set (one sentence, no final period) when uri is not one.
    static DeviceAddress parse(const QString &uri);
    // The URI of a USB device node.
    static QString forUsb(const QString &path);
};
