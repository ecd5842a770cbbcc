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

// The length of the run of "A" to "Z" that [data, data + count) starts with, read four units
// at a time: a reply's name may be as long as a hostile machine makes it.
inline std::size_t upperCaseRun(const char16_t *data, std::size_t count)
{
    constexpr std::uint64_t highs = UINT64_C(0x8000800080008000);
    // Added to a unit below 0x8000, these set its high bit from "A" on and from past "Z" on,
    // and carry into no other unit.
    constexpr std::uint64_t fromA = UINT64_C(0x7FBF7FBF7FBF7FBF);
    constexpr std::uint64_t pastZ = UINT64_C(0x7FA57FA57FA57FA5);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & highs) != 0 || ((word + fromA) & ~(word + pastZ) & highs) != highs)
            break;
    }
    while (i < count && char16_t(data[i] - u'A') <= char16_t(u'Z' - u'A'))
        ++i;
    return i;
}

} // namespace ZelPlatform
