// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class CorvoCloud;
class QObject;
class ZelDeviceInterface;

// --cloud: the cloud client handed to the device object, and its live channel opened.
namespace CloudSetup {

// Checks the URLs, makes the client (a child of parent, token from ZEL_CLOUD_TOKEN) and
// hands it to device. Plain http to a host other than loopback is refused unless insecure:
// the access token would cross the network in the clear. Returns the client, or null with
// error set (the command line is at fault).
CorvoCloud *attach(ZelDeviceInterface *device, const QString &rest, const QString &ws,
                   const QString &code, bool insecure, QObject *parent, QString *error);

} // namespace CloudSetup
