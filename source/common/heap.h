// The heap behind the line store: plain blocks whose failure is detected.
//
// Every allocation and resize goes through a Heap so that a test can make the
// k-th one fail (failAt = k) and check that the program reports it and harms
// no file. The caller says what a block is for, and the heap remembers it for
// the request that failed, so that a test can tell which exit code is right.
// Programs use a Heap with failAt 0, which never fails on its own.
#pragma once

#include <cstddef>

enum class BlockKind { Unnamed, Node, Text };

struct Heap {
    long failAt = 0; // 1-based number of the request that fails; 0: none
    long requests = 0;
    BlockKind failedKind = BlockKind::Unnamed; // what the failed request was for
};

// Returns nullptr when the block cannot be had.
void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind = BlockKind::Unnamed);
// Returns nullptr and leaves the old block alone when it cannot be resized.
// Only a line's text is ever resized.
void* heapResize(Heap& heap, void* block, std::size_t size);
void heapFree(void* block);
