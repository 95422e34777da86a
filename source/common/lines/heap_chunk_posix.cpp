// Pool chunks on POSIX systems: aligned_alloc, and on Linux madvise for
// huge pages (chunks lie on 2 MiB boundaries, so whole huge pages fit) and
// for pages to be filled at once.
#include "lines/heap_chunk.h"

#include <cstdint>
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

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it, which is harmless
#endif

void chunkPrepare(void* from, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(4096);
    const auto start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(from) + size) & ~(page - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
#else
    (void)from;
    (void)size;
#endif
}
