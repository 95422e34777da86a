// The heap's memory on Windows: plain malloc, since the C library there has
// no aligned block that free takes back (an alignment only serves whole and
// huge pages, which no block needs to be right); no hint for pages.
#include "base/memory_calls.h"

#include <cstdlib>

void* systemObtain(void*, std::size_t size, std::size_t, bool, BlockKind) {
    return std::malloc(size == 0 ? 1 : size);
}

void systemRelease(void*, void* block) {
    std::free(block);
}

bool systemCarve(void*, std::size_t, BlockKind) {
    return true;
}

void systemPrepare(void*, void*, std::size_t) {}

// Windows' heap gives large freed blocks back to the system by itself.
void systemReturnFreed(void*) {}
