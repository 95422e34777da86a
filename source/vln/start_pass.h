// A few LL finds, looked for in every loaded line by one word each.
//
// How it works: an LL argument matches only at the start of a line, so the
// eight bytes that end it (all of it when it is shorter) can stand in only
// one place of a line: they are read there as one word, folded when case is
// ignored, and compared with the argument's; only a line whose word agrees
// is compared whole. A line is thus tested where it lies, with no copy of
// it and no table, at a few instructions an argument.
#pragma once

#include "find_index.h"

#include <span>
#include <vector>

// The most LL arguments worth a word each on every line; more share a
// table (needle_pass.h).
constexpr std::size_t MOST_WORD_STARTS = 8;

// For each LL request whose first is still -1, the load place of the first
// loaded line, still as loaded, that it matches; stays -1 where none does.
// The requests hold at most MOST_WORD_STARTS LL arguments.
void firstStartsByWord(const LineList& list, std::span<const FindRequest> requests, bool fold,
                       std::vector<int>& first);
