// Finding line feeds 64 bytes at a time: one mask whose bit i is set where
// byte i is a line feed, and one for the Ctrl-Z that ends a text file, so
// that a file's line ends and its end are found in one pass over it, without
// a call for each line. SSE2 (every x86-64 processor) does it in eight
// compares; elsewhere a plain loop gives the same masks.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VT_FEED_SCAN_SSE2 1
#endif

constexpr std::size_t FEED_SCAN_WIDTH = 64;
constexpr char STOP_BYTE = '\x1A'; // Ctrl-Z, which ends a text file for good

// Among 64 bytes, bit i set where byte i is a line feed, and where it is a
// Ctrl-Z: both found in the one pass that reads the bytes.
struct LineEnds {
    std::uint64_t feeds;
    std::uint64_t stops;
};

// The line ends among the 64 bytes from at, all of which must be readable.
inline LineEnds lineEndsAt(const char* at) {
#if VT_FEED_SCAN_SSE2
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i stop = _mm_set1_epi8(STOP_BYTE);
    LineEnds ends{0, 0};
    for (int i = 0; i < 4; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, stop)));
        ends.feeds |= static_cast<std::uint64_t>(feeds) << (16 * i);
        ends.stops |= static_cast<std::uint64_t>(stops) << (16 * i);
    }
    return ends;
#else
    LineEnds ends{0, 0};
    for (std::size_t i = 0; i < FEED_SCAN_WIDTH; i++) {
        ends.feeds |= static_cast<std::uint64_t>(at[i] == '\n') << i;
        ends.stops |= static_cast<std::uint64_t>(at[i] == STOP_BYTE) << i;
    }
    return ends;
#endif
}

// The same for the first count (< 64) bytes from at.
inline LineEnds lineEndsOf(const char* at, std::size_t count) {
    LineEnds ends{0, 0};
    for (std::size_t i = 0; i < count; i++) {
        ends.feeds |= static_cast<std::uint64_t>(at[i] == '\n') << i;
        ends.stops |= static_cast<std::uint64_t>(at[i] == STOP_BYTE) << i;
    }
    return ends;
}
