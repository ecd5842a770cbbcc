// SPDX-License-Identifier: LGPL-3.0-or-later
#include "deviceuri.h"

#include <QtCore/QUrl>

// Turns a queue's device URI into an address, and the path of a device node back into such a URI.
// parse() fills in error and returns at the first check that fails, and sets target only once a
// branch has passed its checks. A URI without a host takes the USB branch, one with a host the
// network branch.
DeviceAddress DeviceUri::parse(const QString &uri)
{
    DeviceAddress address;
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String(Scheme)) {
        address.error = tr("\"%1\" is not a device URI of the form zel://HOST[:PORT] or zel:/PATH")
                            .arg(uri);
        return address;
    }
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        address.error = tr("The device URI \"%1\" holds more than a host and a port, or a path")
                            .arg(uri);
        return address;
    }
    if (url.host().isEmpty()) {
        // zel:/dev/usb/lp0, or zel:///dev/usb/lp0 as some tools write it.
        const QString path = url.path();
        if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || url.port() != -1) {
            address.error = tr("The device URI \"%1\" names no host and no device path").arg(uri);
            return address;
        }
        address.usb = true;
        address.target = path;
        return address;
    }
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        address.error = tr("The device URI \"%1\" has a path after its host").arg(uri);
        return address;
    }
    const int port = url.port(DeviceAddress::DefaultPort);
    // A port above 65535 already makes the QUrl invalid, so only 0 is left to turn away here.
    if (port < 1) {
        address.error = tr("The port of \"%1\" must be a number from 1 to 65535").arg(uri);
        return address;
    }
    address.target = url.host();
    address.port = port;
    return address;
}

QString DeviceUri::forUsb(const QString &path)
{
    return QLatin1String(Scheme) + QLatin1Char(':') + path;
}
