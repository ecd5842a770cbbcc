// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>

class DeviceSession;

namespace WorkArea {

// Reads the machine's work area ("WORKAREA": its members "WORKAREA_X", "WORKAREA_Y") and
// gives it in mm as the editors show it. An empty size when the plugin has no such parameter
// or the machine reports none. Returns an ExitCode.
int read(DeviceSession &session, QSizeF *mm, QString *error);

} // namespace WorkArea
