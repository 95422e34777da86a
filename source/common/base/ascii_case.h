// Letter case as both programs see it: only the ASCII letters A to Z and a to
// z have a case; every other byte, letters of other code pages included, is its
// own and only form.
#pragma once

#include <cstdint>

inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Eight bytes with their ASCII letters upper-cased. Each byte is worked on
// alone: its low seven bits plus a constant never carry into the next byte.
inline std::uint64_t asciiUpper8(std::uint64_t bytes) {
    constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;
    const std::uint64_t low7 = bytes & (0x7F * EVERY_BYTE);
    const std::uint64_t fromA = low7 + (0x80 - 'a') * EVERY_BYTE;     // top bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * EVERY_BYTE; // top bit: past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & (0x80 * EVERY_BYTE);
    return bytes ^ (lower >> 2); // the top bit moved onto the case bit
}
