// The probe of two argument bytes, in SSE2 lanes and in eight-byte words.
#include "probe_lanes.h"

#include "base/ascii_case.h"

namespace {

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;

// Eight bytes with the first at the lowest bits, in either byte order.
std::uint64_t littleWord(const char* at) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; i--) {
        word = (word << 8) | static_cast<unsigned char>(at[i]);
    }
    return word;
}

// 0x80 in every byte of the word that is 0, and nothing else: no byte
// carries into the next.
std::uint64_t zeroBytes(std::uint64_t word) {
    const std::uint64_t low7 = 0x7F * EVERY_BYTE;
    return ~(((word & low7) + low7) | word | low7);
}

std::uint64_t passes(const char* at, const WordLanes& lanes, int k) {
    return zeroBytes((littleWord(at + lanes.at[k]) | lanes.mask[k]) ^ lanes.key[k]);
}

std::uint32_t passingEight(const char* at, const WordLanes& lanes) {
    const std::uint64_t hits = passes(at, lanes, 0) & passes(at, lanes, 1);
    // Gathers the top bit of byte j into bit j.
    return static_cast<std::uint32_t>(((hits >> 7) * 0x0102040810204080u) >> 56);
}

} // namespace

Probe probeOf(std::string_view text, bool fold, std::size_t a, std::size_t b) {
    Probe probe{{a, b}, {}, {}};
    for (int k = 0; k < 2; k++) {
        const char c = text[probe.at[k]];
        probe.mask[k] = (fold && isAsciiLetter(c)) ? 0x20 : 0;
        probe.key[k] = static_cast<char>(c | probe.mask[k]);
    }
    return probe;
}

WordLanes wordLanesOf(const Probe& probe) {
    WordLanes lanes{};
    for (int k = 0; k < 2; k++) {
        lanes.at[k] = probe.at[k];
        lanes.mask[k] = EVERY_BYTE * static_cast<unsigned char>(probe.mask[k]);
        lanes.key[k] = EVERY_BYTE * static_cast<unsigned char>(probe.key[k]);
    }
    return lanes;
}

std::uint32_t passing(const char* at, const WordLanes& lanes) {
    return passingEight(at, lanes) | passingEight(at + 8, lanes) << 8;
}

#if defined(__SSE2__)
SseLanes sseLanesOf(const Probe& probe) {
    SseLanes lanes{};
    for (int k = 0; k < 2; k++) {
        lanes.at[k] = probe.at[k];
        lanes.mask[k] = _mm_set1_epi8(probe.mask[k]);
        lanes.key[k] = _mm_set1_epi8(probe.key[k]);
    }
    return lanes;
}
#endif
