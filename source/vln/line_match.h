// The test of one line against a find's argument, for LL and FS.
//
// A line is compared where it lies. FS tests sixteen places of a line at a
// time against the needle's first and last byte and compares the whole
// needle only where both agree; what the sixteen-wide test cannot reach at
// the end of a line is tested place by place. Without option c the needle is
// upper case already, and the line's ASCII letters are folded as they are
// compared.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::size_t NO_MATCH = std::string_view::npos;

enum class FindKind { LineStart, Anywhere };

// The argument as a find compares it (upper case when letter case is
// ignored), with a quick test for its first and its last byte: a line byte b
// can stand for one of them only when (b | mask) equals the key. The mask
// sets the case bit of a letter when case is ignored, so both forms of that
// letter pass, and nothing else does.
struct Needle {
    std::string_view text;
    bool fold;
    char firstMask, firstKey, lastMask, lastKey;
};

// The needle of an argument (upper case already when fold is set).
Needle prepareNeedle(std::string_view text, bool fold);
// Offset of the match that counts for the kind of find, or NO_MATCH.
std::size_t matchIn(std::string_view text, const Needle& needle, FindKind kind);
