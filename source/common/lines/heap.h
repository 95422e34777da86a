// The heap behind the line store: plain blocks whose failure is detected.
//
// Every allocation and resize goes through a Heap, and the Heap asks its
// memory calls (memory_calls.h) for every block, so that a test can refuse
// any request and check that the program reports it and harms no file. The
// caller says what a block is for, and the request says it on.
//
// The texts of edited and appended lines are pool blocks: each is a block of
// its own at its exact size (rounded up to 8 bytes), carved in order from
// chunks that grow from 64 KiB to a few MiB, so a block costs no bookkeeping
// and a short run touches little memory. A pool block that is given
// back is not reused; every chunk is freed when the Heap goes. Under
// AddressSanitizer each block is fenced off, and a block given back is
// poisoned, as with malloc and free.
//
// A few large blocks (a loaded file, the chunks of line nodes) are kept
// blocks instead: one system block each, of exactly the size asked (so a
// block touches only the pages its bytes lie on), freed when the Heap goes
// or when released.
#pragma once

#include "lines/memory_calls.h"

#include <cstddef>

// Owns its pool chunks, so it is never copied; a move hands them over.
struct Heap {
    MemoryCalls calls = SYSTEM_MEMORY_CALLS;
    char* poolNext = nullptr;   // the first free byte of the newest chunk
    std::size_t poolLeft = 0;   // free bytes behind it
    void* poolChunks = nullptr; // every chunk, newest first, linked through their first bytes
    std::size_t poolSize = 0;   // bytes of all chunks so far
    void* kept = nullptr;       // the list of every kept block, newest first

    Heap() = default;
    explicit Heap(const MemoryCalls& memory) : calls(memory) {}
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    Heap(Heap&& other) noexcept;
    Heap& operator=(Heap&&) = delete;
    ~Heap();
};

// Returns nullptr when there is no memory for the block.
void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind);
void heapFree(Heap& heap, void* block);

// A pool block; nullptr when there is no memory for it.
void* poolAllocate(Heap& heap, std::size_t size, BlockKind kind);
// A pool block of newSize holding the old block's first bytes; the old block
// is given back. Returns nullptr and leaves the old block alone when there
// is no memory for a new one. Only a line's text is ever resized.
void* poolResize(Heap& heap, void* block, std::size_t oldSize, std::size_t newSize);
void poolGiveBack(void* block, std::size_t size);

// A kept block of size bytes; nullptr when there is no memory for it.
void* heapKeep(Heap& heap, std::size_t size, BlockKind kind);
// Asks the system to supply the pages of part of a kept block now, before
// they are filled, rather than one by one; only a hint.
void heapPrepare(Heap& heap, void* from, std::size_t size);
// Frees a kept block before the Heap goes.
void heapRelease(Heap& heap, void* block);
