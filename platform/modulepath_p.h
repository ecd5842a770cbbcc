// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>

namespace ZelPlatform {

// The absolute path of the shared library or plugin whose code or data holds address, or an
// empty text when the system cannot tell.
QString moduleFileHolding(const void *address);

} // namespace ZelPlatform
