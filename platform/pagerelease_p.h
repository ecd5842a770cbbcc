// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace ZelPlatform {

// Whether this system can give pages of a live allocation back (releasePages()).
bool canReleasePages();
// The size of a memory page, in bytes.
std::size_t pageSize();
// Gives the whole pages in [from, from + length) back to the system; they read as zeros
// afterwards. Both ends are page-aligned. False when nothing was given back.
bool releasePages(void *from, std::size_t length);

} // namespace ZelPlatform
