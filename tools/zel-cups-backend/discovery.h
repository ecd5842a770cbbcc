// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// What the backend lists when cupsd (lpinfo -v, a printer set-up dialog) runs it without
// arguments, one device per line in CUPS's form:
//   class URI "make and model" "description" "IEEE 1284 device ID" "location"
// Machines on the network are not searched for: the "network" line only offers the scheme,
// for an address a person types. A USB machine is a printer-class device node of this
// computer.
namespace Discovery {

// The lines for the printer-class nodes found in folder (the system's is /dev/usb).
QStringList lines(const QString &folder = QStringLiteral("/dev/usb"));

} // namespace Discovery
