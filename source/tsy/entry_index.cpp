// The runner's hash index of case-folded entries.
#include "entry_index.h"

#include "ascii_case.h"

#include <cstring>

static unsigned char fold(char c) {
    return static_cast<unsigned char>(asciiLower(c));
}

bool sameEntry(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) {
        return true;
    }
    for (std::size_t i = 0; i < a.size(); i++) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// FNV-1a over the folded bytes, with a final mix so that the low bits, which
// pick the slot, depend on every byte.
std::uint64_t entryHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash = (hash ^ fold(c)) * 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

// The slot that holds the text's entry, or the free slot where it would go.
static IndexSlot* findSlot(const EntryIndex& index, std::string_view text, std::uint64_t hash) {
    std::size_t mask = index.capacity - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        IndexSlot* slot = &index.slots[at];
        if (slot->node == nullptr ||
            (slot->hash == hash && sameEntry(lineText(*slot->node), text))) {
            return slot;
        }
    }
}

bool indexContains(const EntryIndex& index, std::string_view text) {
    if (index.used == 0) {
        return false;
    }
    return findSlot(index, text, entryHash(text))->node != nullptr;
}

bool indexMakeRoom(Heap& heap, EntryIndex& index) {
    if ((index.used + 1) * 2 <= index.capacity) {
        return true;
    }
    std::size_t capacity = index.capacity == 0 ? 64 : index.capacity * 2;
    if (capacity > SIZE_MAX / 2 / sizeof(IndexSlot)) {
        return false;
    }
    // The table is part of the list's structure: a failure is no memory for a node.
    auto* slots =
        static_cast<IndexSlot*>(heapAllocate(heap, capacity * sizeof(IndexSlot), BlockKind::Node));
    if (slots == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(slots), 0, capacity * sizeof(IndexSlot));
    std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < index.capacity; i++) {
        const IndexSlot& old = index.slots[i];
        if (old.node != nullptr) {
            std::size_t at = old.hash & mask;
            while (slots[at].node != nullptr) {
                at = (at + 1) & mask;
            }
            slots[at] = old;
        }
    }
    heapFree(index.slots);
    index.slots = slots;
    index.capacity = capacity;
    return true;
}

void indexAdd(EntryIndex& index, const LineNode* node) {
    std::uint64_t hash = entryHash(lineText(*node));
    IndexSlot* slot = findSlot(index, lineText(*node), hash);
    if (slot->node == nullptr) {
        *slot = IndexSlot{hash, node};
        index.used++;
    }
}

void clearIndex(EntryIndex& index) {
    heapFree(index.slots);
    index = EntryIndex{};
}
