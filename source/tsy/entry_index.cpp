// The runner's hash index of case-folded entries.
#include "entry_index.h"

#include "base/ascii_case.h"

#include <bit>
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

// Eight folded bytes at a time, multiplied in and rotated, with the length
// and a final mix, so that the low bits, which pick the slot, depend on every
// byte. A short tail is read as a zero-padded word.
std::uint64_t entryHash(std::string_view text) {
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = 14695981039346656037ull ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        hash = std::rotl((hash ^ asciiUpper8(word)) * MULTIPLIER, 29);
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        hash = std::rotl((hash ^ asciiUpper8(word)) * MULTIPLIER, 29);
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

// The slot that holds the text's entry, or the free slot where it would go.
static IndexSlot* findSlot(const EntryIndex& index, const LineList& list, std::string_view text,
                           std::uint64_t hash) {
    std::size_t mask = index.capacity - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        IndexSlot* slot = &index.slots[at];
        if (slot->node == nullptr ||
            (slot->hash == hash && sameEntry(lineText(list, *slot->node), text))) {
            return slot;
        }
    }
}

const LineNode* indexFind(const EntryIndex& index, const LineList& list, std::string_view text) {
    if (index.used == 0) {
        return nullptr;
    }
    return findSlot(index, list, text, entryHash(text))->node;
}

// Moves every entry into a fresh table of the given capacity.
static bool rehash(Heap& heap, EntryIndex& index, std::size_t capacity) {
    // The table is part of the list's structure: a failure counts as no memory for a node.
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
    heapFree(heap, index.slots);
    index.slots = slots;
    index.capacity = capacity;
    return true;
}

bool indexReserve(Heap& heap, EntryIndex& index, std::size_t entries) {
    if (entries > SIZE_MAX / 4 / sizeof(IndexSlot)) {
        return false;
    }
    std::size_t capacity = index.capacity == 0 ? 64 : index.capacity;
    while (capacity < entries * 2) {
        capacity *= 2;
    }
    return capacity == index.capacity || rehash(heap, index, capacity);
}

bool indexMakeRoom(Heap& heap, EntryIndex& index) {
    if ((index.used + 1) * 2 <= index.capacity) {
        return true;
    }
    return indexReserve(heap, index, index.capacity == 0 ? 1 : index.capacity);
}

void indexAdd(EntryIndex& index, const LineList& list, const LineNode* node) {
    const std::string_view text = lineText(list, *node);
    std::uint64_t hash = entryHash(text);
    IndexSlot* slot = findSlot(index, list, text, hash);
    if (slot->node == nullptr) {
        *slot = IndexSlot{hash, node};
        index.used++;
    }
}

void clearIndex(Heap& heap, EntryIndex& index) {
    heapFree(heap, index.slots);
    index = EntryIndex{};
}
