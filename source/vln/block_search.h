// FS finds of a few arguments, looked for in the loaded file as one block
// rather than line by line.
//
// How it works: the loaded lines lie side by side in one block, so each
// argument is looked for in the block itself, sixteen places at a time
// (SSE2 where the processor has it, eight-byte words elsewhere): a place is a
// candidate when two of its bytes pass the argument's bytes there, letters
// folded when case is ignored, and only a candidate is compared whole. The
// two are the argument's first and last byte, or in a large file the pair of
// a few spread over the argument that lets the fewest places of samples of
// the file through. A match counts only when it lies within
// the text of one loaded line that is still as loaded, so a match across two
// pieces of a long line, or in a line changed or deleted since, is passed
// over. The block is taken a window at a time, every argument still looked
// for in turn, so that it is read from memory once for all of them; arguments
// of one length whose probes are the same (the keys of a keyed file, the
// numbers of lines near each other) share one test of the window, thirty-two
// places a step, and each of them still looked for is tried at a place that
// passes.
#pragma once

#include "find_index.h"

#include <span>
#include <vector>

// What the search costs, in nanoseconds a byte of the file, as
// find_pass_benchmark measures it: for each argument, a share of a
// sixteen-wide test of every place, and a whole comparison for each
// candidate (counted on samples of the file before the search starts).
struct SearchCost {
    double place;
    double candidate;
};
constexpr SearchCost BLOCK_SEARCH_COST{0.1, 7.5};

// For each FS request whose first is still -1, the load place of the first
// loaded line that holds it; stays -1 where none does. False, having looked
// for nothing, when the search would cost more than mostCost.
bool firstInBlock(const LineList& list, std::span<const FindRequest> requests, bool fold,
                  std::vector<int>& first, double mostCost);
