// Pool chunks on POSIX systems: aligned_alloc, and on Linux madvise for
// huge pages (on the whole 2 MiB pages of a chunk that lies on such a
// boundary) and for pages to be filled at once.
#include "heap_chunk.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

void* chunkMemory(std::size_t size, std::size_t alignment, std::size_t hugeBytes) {
    void* chunk = std::aligned_alloc(alignment, size);
#ifdef MADV_HUGEPAGE
    // Only whole huge pages: one that reached past the bytes to be used would
    // be had whole, and count as memory used.
    const std::size_t whole = hugeBytes & ~((std::size_t{2} << 20) - 1);
    if (chunk != nullptr && whole > 0) {
        madvise(chunk, whole, MADV_HUGEPAGE);
    }
#else
    (void)hugeBytes;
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
