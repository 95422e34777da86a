// The runner's index of its entries, so that a control line is looked up
// without walking the list.
//
// How it works: open addressing over pointers to the list's nodes. Each slot
// keeps the hash of its node's case-folded text (letters A to Z folded, every
// other byte, NUL and the newline included, taken as it is; eight bytes are
// hashed at a time), so growing the
// table and most failed comparisons never touch the texts. Entries that are
// the same entry share one slot. The table lives on the Heap, is sized once
// for the whole log and is kept at most half full; it does not own the nodes.
#pragma once

#include "base/heap.h"
#include "lines/line_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct IndexSlot {
    std::uint64_t hash;
    const LineNode* node; // nullptr: the slot is free
};

struct EntryIndex {
    IndexSlot* slots = nullptr;
    std::size_t capacity = 0; // a power of two, or 0 before the first entry
    std::size_t used = 0;
};

// True when the texts are the same entry: equal over their whole length with
// the letters A to Z taken as equal to a to z.
bool sameEntry(std::string_view a, std::string_view b);
std::uint64_t entryHash(std::string_view text);

// The node that holds the text's entry, or nullptr.
const LineNode* indexFind(const EntryIndex& index, const LineList& list, std::string_view text);
// Sizes the table for that many entries in one step (at most half full);
// false when it cannot grow (then it is as it was).
bool indexReserve(Heap& heap, EntryIndex& index, std::size_t entries);
// Makes room for one more entry, doubling the table when it is half full.
bool indexMakeRoom(Heap& heap, EntryIndex& index);
// Adds the node's entry, which needs the room made first; an entry the index
// already holds is not added again.
void indexAdd(EntryIndex& index, const LineList& list, const LineNode* node);
// Frees the table; the index is empty afterwards.
void clearIndex(Heap& heap, EntryIndex& index);
