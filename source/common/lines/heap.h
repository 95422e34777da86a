// The heap behind the line store: plain blocks whose failure is detected.
//
// Every allocation and resize goes through a Heap so that a test can make the
// k-th one fail (faults.failAt = k) and check that the program reports it and harms
// no file. The caller says what a block is for, and the heap remembers it for
// the request that failed, so that a test can tell which exit code is right.
// Programs use a Heap with failAt 0, which never fails on its own.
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

#include <cstddef>

enum class BlockKind { Unnamed, Node, Text };

// Which request fails, and what the run asked for: a test sets failAt and
// reads the rest after the run.
struct HeapFaults {
    long failAt = 0; // 1-based number of the request that fails; 0: none
    long requests = 0;
    BlockKind failedKind = BlockKind::Unnamed; // what the failed request was for
};

// Owns its pool chunks, so it is never copied; a move hands them over.
struct Heap {
    HeapFaults faults;
    char* poolNext = nullptr;   // the first free byte of the newest chunk
    std::size_t poolLeft = 0;   // free bytes behind it
    void* poolChunks = nullptr; // every chunk, newest first, linked through their first bytes
    std::size_t poolSize = 0;   // bytes of all chunks so far
    void* kept = nullptr;       // the list of every kept block, newest first

    Heap() = default;
    explicit Heap(HeapFaults plan) : faults(plan) {}
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    Heap(Heap&& other) noexcept;
    Heap& operator=(Heap&&) = delete;
    ~Heap();
};

// Returns nullptr when the block cannot be had.
void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind = BlockKind::Unnamed);
void heapFree(void* block);

// A pool block; nullptr when it cannot be had.
void* poolAllocate(Heap& heap, std::size_t size, BlockKind kind);
// A pool block of newSize holding the old block's first bytes; the old block
// is given back. Returns nullptr and leaves the old block alone when no new
// one can be had. Only a line's text is ever resized.
void* poolResize(Heap& heap, void* block, std::size_t oldSize, std::size_t newSize);
void poolGiveBack(void* block, std::size_t size);

// A kept block of size bytes; nullptr when it cannot be had.
void* heapKeep(Heap& heap, std::size_t size, BlockKind kind);
// Has the system give the pages of part of a kept block at once, ahead of
// filling them; only a hint.
void heapPrepare(void* from, std::size_t size);
// Frees a kept block before the Heap goes.
void heapRelease(Heap& heap, void* block);
