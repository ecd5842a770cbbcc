// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class QObject;
class ZelDeviceInterface;

// --cloud: the cloud client handed to the device object, and its live channel opened.
namespace CloudSetup {

// Checks the URLs, makes the client (a child of parent, token from ZEL_CLOUD_TOKEN) and
// hands it to device. Returns an ExitCode.
int attach(ZelDeviceInterface *device, const QString &rest, const QString &ws, const QString &code,
           QObject *parent, QString *error);

} // namespace CloudSetup
