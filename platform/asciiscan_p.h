// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ZelPlatform {

// Whether every unit of [data, data + count) is ASCII: bytes (char) or UTF-16 (char16_t).
// A job's text is read once more in full for this, so it is read a word at a time.
template <typename Unit>
bool allAscii(const Unit *data, std::size_t count)
{
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2, "bytes or UTF-16 units");
    constexpr std::size_t perWord = 8 / sizeof(Unit);
    constexpr std::uint64_t notAscii
        = sizeof(Unit) == 1 ? UINT64_C(0x8080808080808080) : UINT64_C(0xFF80FF80FF80FF80);
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + perWord <= count; i += perWord) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        seen |= word;
    }
    for (; i < count; ++i)
        seen |= static_cast<std::make_unsigned_t<Unit>>(data[i]);
    return (seen & notAscii) == 0;
}

} // namespace ZelPlatform
