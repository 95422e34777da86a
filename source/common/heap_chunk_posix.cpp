// Pool chunks on POSIX systems: aligned_alloc, and on Linux madvise for
// huge pages (chunks lie on 2 MiB boundaries, so whole huge pages fit).
#include "heap_chunk.h"

#include <cstdlib>
#include <sys/mman.h>

void* chunkMemory(std::size_t size, std::size_t alignment, bool hugePages) {
    void* chunk = std::aligned_alloc(alignment, size);
#ifdef MADV_HUGEPAGE
    if (chunk != nullptr && hugePages) {
        madvise(chunk, size, MADV_HUGEPAGE);
    }
#else
    (void)hugePages;
#endif
    return chunk;
}
