// The heap behind the line store: plain blocks whose failure is detected.
//
// Every block goes through a Heap, and the Heap asks its memory calls
// (memory_calls.h) for each, so that a test can refuse any request and check
// that the program reports it and harms no file. The caller says what a
// block is for, and the request says it on.
//
// Large blocks that live as long as the run (a loaded file, the chunks of
// line nodes and of texts) are kept blocks: one system block each, of
// exactly the size asked (so a block touches only the pages its bytes lie
// on), freed when the Heap goes or when released.
#pragma once

#include "base/memory_calls.h"

#include <cstddef>

// One kept block in the Heap's list of them, kept apart from the block so
// that a block of a power-of-two size takes exactly its pages.
struct KeptBlock {
    KeptBlock* older;
    void* block;
};

// Owns its kept blocks, so it is never copied; a move hands them over.
struct Heap {
    MemoryCalls calls = SYSTEM_MEMORY_CALLS;
    KeptBlock* kept = nullptr; // every kept block, newest first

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

// A kept block of size bytes, marked for huge pages when asked; nullptr when
// there is no memory for it.
void* heapKeep(Heap& heap, std::size_t size, BlockKind kind, bool hugePages = false);
// Asks the system to supply the pages of part of a kept block now, before
// they are filled, rather than one by one; only a hint.
void heapPrepare(Heap& heap, void* from, std::size_t size);

// Gives the memory that freed blocks leave with the C library back to the
// system, so that a run's resident memory does not stay at the high-water
// mark of its largest batch.
void heapReturnFreed(Heap& heap);
// Frees a kept block before the Heap goes.
void heapRelease(Heap& heap, void* block);
// Whether size bytes may be cut for kind from a kept block the caller holds
// already: false is a lack of memory, as a failed allocation is.
bool heapCarve(Heap& heap, std::size_t size, BlockKind kind);
