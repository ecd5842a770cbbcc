// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

// A device address as a person types it: a USB device path, or a TCP host with an optional
// port ("192.168.1.20", "cutter.local:9100", "[::1]:9100", a bare IPv6 address).
struct DeviceAddress
{
    Q_DECLARE_TR_FUNCTIONS(DeviceAddress)
public:
    static constexpr int DefaultPort = 9100;

    // A path (starting with "/") is a USB device, anything else a TCP host.
    static DeviceAddress parse(const QString &text);
    // A TCP host only.
    static DeviceAddress parseHost(const QString &text);
    // The transport spelt out, as an environment variable gives it: "tcp:HOST[:PORT]" or
    // "usb:PATH".
    static DeviceAddress parseTagged(const QString &text);

    bool usb = false;
    QString target;
    int port = DefaultPort;
    // Why the text is not an address (one sentence, no final period); empty when it is one.
    QString error;
};
