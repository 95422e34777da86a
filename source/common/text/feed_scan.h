// Finding line feeds 64 bytes at a time: one mask whose bit i is set where
// byte i is a line feed, so that a file's line ends are found in one pass
// over it, without a call for each line. SSE2 (every x86-64 processor) does
// it in four compares; elsewhere a plain loop gives the same mask.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VT_FEED_SCAN_SSE2 1
#endif

constexpr std::size_t FEED_SCAN_WIDTH = 64;

// The line feeds among the 64 bytes from at, all of which must be readable.
inline std::uint64_t feedMask(const char* at) {
#if VT_FEED_SCAN_SSE2
    const __m128i feed = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < FEED_SCAN_WIDTH; i++) {
        mask |= static_cast<std::uint64_t>(at[i] == '\n') << i;
    }
    return mask;
#endif
}

// The same for the first count (< 64) bytes from at.
inline std::uint64_t feedMaskOf(const char* at, std::size_t count) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < count; i++) {
        mask |= static_cast<std::uint64_t>(at[i] == '\n') << i;
    }
    return mask;
}
