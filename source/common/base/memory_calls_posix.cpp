// The heap's memory on POSIX systems: malloc, aligned_alloc for larger
// alignments, and on Linux madvise for huge pages (a block on a 2 MiB
// boundary takes huge pages where its bytes fill them) and for pages
// supplied at once.
#include "base/memory_calls.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void* systemObtain(void*, std::size_t size, std::size_t alignment, bool hugePages, BlockKind) {
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size == 0 ? 1 : size);
    }
    // aligned_alloc takes only whole multiples of the alignment.
    const std::size_t whole = (size + alignment - 1) / alignment * alignment;
    void* block = whole < size ? nullptr : std::aligned_alloc(alignment, whole);
#ifdef MADV_HUGEPAGE
    // Only the huge pages the block fills whole: the one its end lies in
    // keeps small pages, so that the block takes no more than its bytes.
    const std::size_t filled = size / alignment * alignment;
    if (block != nullptr && hugePages && filled > 0) {
        madvise(block, filled, MADV_HUGEPAGE);
    }
#else
    (void)hugePages;
#endif
    return block;
}

void systemRelease(void*, void* block) {
    std::free(block);
}

bool systemCarve(void*, std::size_t, BlockKind) {
    return true;
}

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it, which is harmless
#endif

void systemPrepare(void*, void* from, std::size_t size) {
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

// The GNU C library hands freed pages back on request; others keep theirs.
void systemReturnFreed(void*) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
