// Where the texts of a line list lie, told by number rather than address:
// block 0 holds no text, then the loaded file (one block for every 4 GiB of it)
// and the chunks that hold the texts of their own, each a kept block of the
// heap. A node keeps a block number, a 32-bit offset into that block and a
// 16-bit length, so that it stays 16 bytes without borrowing bits of any
// address.
//
// The texts of edited and appended lines are carved in order from chunks
// that double in size from 64 KiB up to 1 GiB, each text at its exact size
// (rounded up to 8 bytes), so a text costs no bookkeeping and a short run
// touches little memory. A text given back is not reused; every chunk is
// freed with the Heap. Under AddressSanitizer each text is fenced off, and
// one given back is poisoned, as with malloc and free.
#pragma once

#include "base/heap.h"

#include <cstddef>
#include <cstdint>

// Enough for a loaded file of 64 GiB and some 250 GiB of texts of their own.
constexpr int TEXT_BLOCKS = 320;
constexpr std::uint16_t NO_TEXT_BLOCK = 0;
// The loaded file is numbered in blocks of 4 GiB, the reach of a 32-bit offset.
constexpr std::uint64_t LOADED_WINDOW = std::uint64_t{1} << 32;

struct TextStore {
    const char* blocks[TEXT_BLOCKS] = {}; // the first byte of each block by number
    int count = 1;                        // blocks numbered so far, block 0 among them
    int loadedFirst = 0;                  // the loaded file's first block; 0: none loaded
    int loadedCount = 0;
    char* next = nullptr;   // the first free byte of the newest chunk
    std::size_t left = 0;   // free bytes behind it
    std::size_t carved = 0; // bytes of all chunks so far
};

// Where a text lies: its bytes, and the block and offset a node keeps.
struct TextSpot {
    char* bytes = nullptr; // nullptr: there was no memory for it
    std::uint16_t block = NO_TEXT_BLOCK;
    std::uint32_t offset = 0;
};

// A text of size bytes of its own.
TextSpot carveText(Heap& heap, TextStore& store, std::size_t size);
// Marks a text of its own unused; its memory stays until the Heap goes.
void giveBackText(char* bytes, std::size_t size);
// Numbers the blocks of the loaded file; false when the table has no room.
bool numberLoaded(TextStore& store, const char* bytes, std::size_t size);
// Where the byte at that offset in the loaded file lies.
// Inline, as a load asks it for every line.
inline TextSpot loadedTextAt(const TextStore& store, const char* bytes, std::size_t offset) {
    return TextSpot{const_cast<char*>(bytes) + offset,
                    static_cast<std::uint16_t>(store.loadedFirst + offset / LOADED_WINDOW),
                    static_cast<std::uint32_t>(offset % LOADED_WINDOW)};
}

inline bool isLoadedBlock(const TextStore& store, std::uint16_t block) {
    return block != NO_TEXT_BLOCK && block >= store.loadedFirst &&
           block < store.loadedFirst + store.loadedCount;
}
