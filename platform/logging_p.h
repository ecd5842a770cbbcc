// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QLoggingCategory>

// The library's log lines, debug and warnings alike, in one category per area, so a host can
// route or quiet each area with a logging rule (QT_LOGGING_RULES="zel.cloud.warning=false",
// "zel.*.debug=false") or a category filter. Every level is on unless a rule turns it off.

// The device object, its TCP and USB links, and the frames to and from the machine.
Q_DECLARE_LOGGING_CATEGORY(lcZelDevice)
// The cloud service: registration, the live channel and the HTTP requests.
Q_DECLARE_LOGGING_CATEGORY(lcZelCloud)
// The parameter records: values that cannot be sent, editors.
Q_DECLARE_LOGGING_CATEGORY(lcZelProperty)
