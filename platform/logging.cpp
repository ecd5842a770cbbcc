// SPDX-License-Identifier: LGPL-3.0-or-later
#include "logging_p.h"

// Gives each declared category its single definition, with debug messages enabled by default.
Q_LOGGING_CATEGORY(lcZelDevice, "zel.device", QtDebugMsg)
Q_LOGGING_CATEGORY(lcZelCloud, "zel.cloud", QtDebugMsg)
Q_LOGGING_CATEGORY(lcZelProperty, "zel.property", QtDebugMsg)
