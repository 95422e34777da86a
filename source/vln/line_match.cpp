// The comparison of a line with a needle, sixteen places at a time.
#include "line_match.h"

#include "base/ascii_case.h"

#include <bit>
#include <cstdint>
#include <cstring>

Needle prepareNeedle(std::string_view text, bool fold) {
    Needle needle{text, fold, 0, 0, 0, 0};
    if (!text.empty()) {
        needle.firstMask = (fold && isAsciiLetter(text.front())) ? 0x20 : 0;
        needle.firstKey = static_cast<char>(text.front() | needle.firstMask);
        needle.lastMask = (fold && isAsciiLetter(text.back())) ? 0x20 : 0;
        needle.lastKey = static_cast<char>(text.back() | needle.lastMask);
    }
    return needle;
}

namespace {

bool matchesAt(const char* text, const Needle& needle) {
    const std::string_view want = needle.text;
    if (!needle.fold) {
        return std::memcmp(text, want.data(), want.size()) == 0;
    }
    std::size_t i = 0;
    for (; i + 8 <= want.size(); i += 8) {
        std::uint64_t got, wanted;
        std::memcpy(&got, text + i, 8);
        std::memcpy(&wanted, want.data() + i, 8);
        if (asciiUpper8(got) != wanted) {
            return false;
        }
    }
    for (; i < want.size(); i++) {
        if (asciiUpper(text[i]) != want[i]) {
            return false;
        }
    }
    return true;
}

// Sixteen bytes at once, as the compiler's vector extension gives them.
using Bytes16 = char __attribute__((vector_size(16)));

Bytes16 load16(const char* from) {
    Bytes16 bytes;
    std::memcpy(&bytes, from, sizeof bytes);
    return bytes;
}

Bytes16 splat16(char c) {
    return Bytes16{} + c;
}

// The places whose lanes are set, one after the other; NO_MATCH when none
// is left. Each half holds eight lanes of 0x00 or 0xFF.
struct LaneSet {
    std::uint64_t halves[2];
};

LaneSet lanesOf(Bytes16 lanes) {
    LaneSet set;
    std::memcpy(set.halves, &lanes, sizeof set.halves);
    return set;
}

std::size_t takeLane(LaneSet& set) {
    for (std::size_t h = 0; h < 2; h++) {
        if (set.halves[h] == 0) {
            continue;
        }
        // The lane at the lowest address comes first in either byte order.
        std::size_t lane;
        if constexpr (std::endian::native == std::endian::little) {
            lane = static_cast<std::size_t>(std::countr_zero(set.halves[h]) / 8);
            set.halves[h] &= ~(std::uint64_t{0xFF} << (lane * 8));
        } else {
            lane = static_cast<std::size_t>(std::countl_zero(set.halves[h]) / 8);
            set.halves[h] &= ~(std::uint64_t{0xFF} << (56 - lane * 8));
        }
        return h * 8 + lane;
    }
    return NO_MATCH;
}

// The needle fits in the text. Sixteen places are tested at a time as long
// as both their first and their last bytes lie inside the text, the rest one
// by one.
std::size_t findAnywhere(std::string_view text, const Needle& needle) {
    const char* const bytes = text.data();
    const std::size_t lastByte = needle.text.size() - 1;
    const std::size_t last = text.size() - needle.text.size();
    std::size_t i = 0;
    const Bytes16 firstMask = splat16(needle.firstMask), firstKey = splat16(needle.firstKey);
    const Bytes16 lastMask = splat16(needle.lastMask), lastKey = splat16(needle.lastKey);
    for (; i + 16 <= last + 1; i += 16) {
        const Bytes16 hits = ((load16(bytes + i) | firstMask) == firstKey) &
                             ((load16(bytes + i + lastByte) | lastMask) == lastKey);
        LaneSet set = lanesOf(hits);
        for (std::size_t j = takeLane(set); j != NO_MATCH; j = takeLane(set)) {
            if (matchesAt(bytes + i + j, needle)) {
                return i + j;
            }
        }
    }
    for (; i <= last; i++) {
        if (static_cast<char>(bytes[i] | needle.firstMask) == needle.firstKey &&
            static_cast<char>(bytes[i + lastByte] | needle.lastMask) == needle.lastKey &&
            matchesAt(bytes + i, needle)) {
            return i;
        }
    }
    return NO_MATCH;
}

} // namespace

std::size_t matchIn(std::string_view text, const Needle& needle, FindKind kind) {
    if (needle.text.size() > text.size()) {
        return NO_MATCH;
    }
    if (kind == FindKind::LineStart) {
        return matchesAt(text.data(), needle) ? 0 : NO_MATCH;
    }
    return findAnywhere(text, needle);
}
