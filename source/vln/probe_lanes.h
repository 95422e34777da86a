// The first test of sixteen places of the loaded file against an FS
// argument: does each pass at two chosen bytes of the argument?
//
// Two forms give the same answer: SSE2 compares of sixteen bytes, where the
// processor has them (every x86-64 one), and eight-byte words elsewhere. The
// block search takes the first there is; the tests hold both to the same
// bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The two bytes of an argument that a place is tested on first. A line
// byte b passes an argument byte when (b | mask) == key: the mask sets the
// case bit of a letter when case is ignored, so both forms of it pass.
struct Probe {
    std::size_t at[2]; // offsets in the argument
    char mask[2], key[2];
};

Probe probeOf(std::string_view text, bool fold, std::size_t a, std::size_t b);

// The probe spread over eight-byte words.
struct WordLanes {
    std::size_t at[2];
    std::uint64_t mask[2], key[2];
};

WordLanes wordLanesOf(const Probe& probe);
// Bit j set when place at + j passes at both bytes of the probe, for j from
// 0 to 15; reads the sixteen bytes from at + the probe's offsets.
std::uint32_t passing(const char* at, const WordLanes& lanes);

#if defined(__SSE2__)
struct SseLanes {
    std::size_t at[2];
    __m128i mask[2], key[2];
};

SseLanes sseLanesOf(const Probe& probe);

inline __m128i passes(const char* at, const SseLanes& lanes, int k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + lanes.at[k]));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, lanes.mask[k]), lanes.key[k]);
}

inline std::uint32_t passing(const char* at, const SseLanes& lanes) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(passes(at, lanes, 0), passes(at, lanes, 1))));
}

using Lanes = SseLanes;
inline Lanes lanesOf(const Probe& probe) {
    return sseLanesOf(probe);
}
#else
using Lanes = WordLanes;
inline Lanes lanesOf(const Probe& probe) {
    return wordLanesOf(probe);
}
#endif
