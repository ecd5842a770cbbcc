// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

// What the operator typed into the address field: a USB device path, or a TCP host with an
// optional port ("192.168.1.20", "cutter.local:9100", "[::1]:9100").
struct DeviceAddress
{
    Q_DECLARE_TR_FUNCTIONS(DeviceAddress)
public:
    static constexpr int DefaultPort = 9100;

    static DeviceAddress parse(const QString &text);

    bool usb = false;
    QString target;
    int port = DefaultPort;
    // Why the text is not an address; empty when it is one.
    QString error;
};
