// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstring>

namespace ZelPlatform {

// The last occurrence of byte in [data, data + size), or null. glibc scans backwards a word at
// a time; elsewhere a plain loop does the same job.
inline const char *lastByte(const char *data, std::size_t size, char byte)
{
#if defined(__GLIBC__)
    return static_cast<const char *>(::memrchr(data, byte, size));
#else
    for (std::size_t i = size; i > 0; --i) {
        if (data[i - 1] == byte)
            return data + i - 1;
    }
    return nullptr;
#endif
}

} // namespace ZelPlatform
