// SPDX-License-Identifier: LGPL-3.0-or-later
#include "deviceaddress.h"

// Sorts typed text into a USB path or a TCP host with its port. parse() goes by a leading slash
// and parseTagged() by a tag, and both hand TCP text to parseHost(), where host and port are
// split. A failure sets error and leaves target empty, but port may already hold the rejected
// number, so error has to be checked first.
DeviceAddress DeviceAddress::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        DeviceAddress address;
        address.error = tr("Enter a host or a USB device path");
        return address;
    }
    if (trimmed.startsWith(QLatin1Char('/'))) {
        DeviceAddress address;
        address.usb = true;
        address.target = trimmed;
        return address;
    }
    return parseHost(trimmed);
}

DeviceAddress DeviceAddress::parseTagged(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Both tags are four characters long, so one cut serves either; text too short for a tag
    // matches neither prefix below.
    const QString rest = trimmed.mid(4);
    if (trimmed.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        return parseHost(rest);
    DeviceAddress address;
    if (!trimmed.startsWith(QLatin1String("usb:"), Qt::CaseInsensitive)) {
        address.error = tr("Give tcp:HOST[:PORT] or usb:PATH");
        return address;
    }
    if (rest.trimmed().isEmpty()) {
        address.error = tr("The USB device path is missing");
        return address;
    }
    address.usb = true;
    address.target = rest.trimmed();
    return address;
}

DeviceAddress DeviceAddress::parseHost(const QString &text)
{
    DeviceAddress address;
    const QString trimmed = text.trimmed();
    QString host = trimmed;
    QString port;
    if (trimmed.startsWith(QLatin1Char('['))) {
        // A bracketed IPv6 address, optionally followed by ":port".
        const int close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0) {
            address.error = tr("Missing ] after the IPv6 address");
            return address;
        }
        // For "[::1]:9100" close is 4, so the host is "::1" and the rest is ":9100".
        host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                address.error = tr("Unexpected text after the IPv6 address");
                return address;
            }
            port = rest.mid(1);
        }
    } else if (trimmed.count(QLatin1Char(':')) == 1) {
        // Only a single colon separates a port: a bare "::1" has two, stays whole as the host and
        // keeps DefaultPort.
        const int colon = trimmed.indexOf(QLatin1Char(':'));
        host = trimmed.left(colon);
        port = trimmed.mid(colon + 1);
    }
    if (host.isEmpty()) {
        address.error = tr("The host is missing");
        return address;
    }
    // Null means no port was given; "host:" yields an empty but non-null port, which fails toInt()
    // and is refused.
    if (!port.isNull()) {
        bool ok = false;
        address.port = port.toInt(&ok);
        if (!ok || address.port < 1 || address.port > 65535) {
            address.error = tr("The port must be a number from 1 to 65535");
            return address;
        }
    }
    address.target = host;
    return address;
}
