// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QLoggingCategory>

// The device object's debug lines, in a category of their own ("zel.device"), so a host can
// silence or route them (QT_LOGGING_RULES="zel.device.debug=false", or a category filter).
// Debug output is on unless a rule turns it off.
Q_DECLARE_LOGGING_CATEGORY(lcZelDevice)
