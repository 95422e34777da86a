// Counted malloc/realloc, failing on request.
#include "heap.h"

#include <cstdlib>

static bool failsNow(Heap& heap, BlockKind kind) {
    heap.requests++;
    if (heap.failAt != 0 && heap.requests == heap.failAt) {
        heap.failedKind = kind;
        return true;
    }
    return false;
}

void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind) {
    if (failsNow(heap, kind)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* heapResize(Heap& heap, void* block, std::size_t size) {
    if (failsNow(heap, BlockKind::Text)) {
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

void heapFree(void* block) {
    std::free(block);
}
