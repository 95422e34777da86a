// The heap behind the line store: plain blocks whose failure is detected.
//
// Every allocation and resize goes through a Heap so that a test can make the
// k-th one fail (failAt = k) and check that the program reports it and harms
// no file. Programs use a Heap with failAt 0, which never fails on its own.
#pragma once

#include <cstddef>

struct Heap {
    long failAt = 0; // 1-based number of the request that fails; 0: none
    long requests = 0;
};

// Returns nullptr when the block cannot be had.
void* heapAllocate(Heap& heap, std::size_t size);
// Returns nullptr and leaves the old block alone when it cannot be resized.
void* heapResize(Heap& heap, void* block, std::size_t size);
void heapFree(void* block);
