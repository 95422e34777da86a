// Pool chunks on Windows: plain malloc, since the C library there has no
// aligned block that std::free takes back; no huge pages.
#include "lines/heap_chunk.h"

#include <cstdlib>

void* chunkMemory(std::size_t size, std::size_t, bool) {
    return std::malloc(size);
}

void chunkPrepare(void*, std::size_t) {}
