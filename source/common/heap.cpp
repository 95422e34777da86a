// Counted malloc/realloc, failing on request.
#include "heap.h"

#include <cstdlib>

static bool failsNow(Heap& heap) {
    heap.requests++;
    return heap.failAt != 0 && heap.requests == heap.failAt;
}

void* heapAllocate(Heap& heap, std::size_t size) {
    if (failsNow(heap)) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* heapResize(Heap& heap, void* block, std::size_t size) {
    if (failsNow(heap)) {
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

void heapFree(void* block) {
    std::free(block);
}
