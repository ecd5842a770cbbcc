// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QtGlobal>

namespace ZelTools {

// The largest PLT job a tool sends, in bytes of its file; a larger file is refused before it
// is read whole.
constexpr qint64 MaxJobBytes = 64 * 1024 * 1024;
// The simulator takes frames up to this size, so the largest job a tool sends arrives whole
// with its frame's header and ETX.
constexpr int MaxJobFrameBytes = int(MaxJobBytes) + 1024;

} // namespace ZelTools
