// The heap's memory calls under a test's plan: every request that matches
// the plan (of one kind, of at least some size) is counted, and the one the
// plan numbers is refused as if memory had run out, so that a test can fail
// each request of a run in turn, or the one it means.
#pragma once

#include "base/memory_calls.h"

#include <cstddef>
#include <optional>

struct MemoryFaults {
    long failAt = 0;                              // the matching request refused, from 1; 0: none
    std::optional<BlockKind> kind = std::nullopt; // match only requests for this; none: all
    std::size_t atLeast = 0;                      // match only requests of at least this many bytes
    long requests = 0;                            // matching requests so far
    std::optional<BlockKind> failedKind = std::nullopt; // what the refused request was for
};

// The system's memory calls, counted and refused as the plan says. The plan
// must outlive every request made through them; giving a block back never
// looks at it.
MemoryCalls plannedMemoryCalls(MemoryFaults& plan);
