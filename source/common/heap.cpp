// Counted malloc and the pool of line blocks, failing on request.
#include "heap.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under AddressSanitizer the pool fences off its blocks; elsewhere the
// markings cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#define VT_FENCED_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_FENCED_POOL 1
#endif
#endif
#if VT_FENCED_POOL
#include <sanitizer/asan_interface.h>
#else
#define VT_FENCED_POOL 0
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

static bool failsNow(Heap& heap, BlockKind kind) {
    HeapFaults& faults = heap.faults;
    faults.requests++;
    if (faults.failAt != 0 && faults.requests == faults.failAt) {
        faults.failedKind = kind;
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

void heapFree(void* block) {
    std::free(block);
}

namespace {

constexpr std::size_t CHUNK_SIZE = 4u << 20;
constexpr std::size_t CHUNK_HEADER = 16; // the link to the next chunk, kept aligned
#if VT_FENCED_POOL
constexpr std::size_t FENCE = 16; // poisoned bytes behind every block
#else
constexpr std::size_t FENCE = 0;
#endif

std::size_t rounded(std::size_t size) {
    return (size + 7) & ~static_cast<std::size_t>(7);
}

// Once the pool is this large, its chunks are marked for huge pages.
constexpr std::size_t HUGE_PAGES_FROM = 16u << 20;

// A chunk's memory. On Linux chunks lie on 2 MiB boundaries, and those of a
// large pool are marked for huge pages, so that a large file's lines cost a
// few hundred page faults instead of tens of thousands. A small file's are
// not: a huge page is cleared whole, which costs a short run more than its
// faults.
char* chunkMemory(std::size_t size, std::size_t poolSize) {
#if defined(__linux__)
    void* chunk = std::aligned_alloc(CHUNK_SIZE, size);
    if (chunk != nullptr && poolSize >= HUGE_PAGES_FROM) {
        madvise(chunk, size, MADV_HUGEPAGE);
    }
    return static_cast<char*>(chunk);
#else
    (void)poolSize;
    return static_cast<char*>(std::malloc(size));
#endif
}

// Starts a new chunk that has room for at least need bytes, a whole number of
// CHUNK_SIZE.
bool addChunk(Heap& heap, std::size_t need) {
    std::size_t size = (need + CHUNK_HEADER + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
    auto* chunk = chunkMemory(size, heap.poolSize);
    if (chunk == nullptr) {
        return false;
    }
    *reinterpret_cast<void**>(chunk) = heap.poolChunks;
    heap.poolChunks = chunk;
    heap.poolSize += size;
    heap.poolNext = chunk + CHUNK_HEADER;
    heap.poolLeft = size - CHUNK_HEADER;
    ASAN_POISON_MEMORY_REGION(heap.poolNext, heap.poolLeft);
    return true;
}

} // namespace

void* poolAllocate(Heap& heap, std::size_t size, BlockKind kind) {
    if (failsNow(heap, kind)) {
        return nullptr;
    }
    std::size_t need = rounded(size == 0 ? 1 : size) + FENCE;
    if (need > heap.poolLeft && !addChunk(heap, need)) {
        return nullptr;
    }
    char* block = heap.poolNext;
    heap.poolNext += need;
    heap.poolLeft -= need;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

void* poolResize(Heap& heap, void* block, std::size_t oldSize, std::size_t newSize) {
    void* fresh = poolAllocate(heap, newSize, BlockKind::Text);
    if (fresh != nullptr) {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        poolGiveBack(block, oldSize);
    }
    return fresh;
}

void poolGiveBack(void* block, std::size_t size) {
    ASAN_POISON_MEMORY_REGION(block, size);
}

Heap::Heap(Heap&& other) noexcept
    : faults(other.faults), poolNext(std::exchange(other.poolNext, nullptr)),
      poolLeft(std::exchange(other.poolLeft, 0)),
      poolChunks(std::exchange(other.poolChunks, nullptr)),
      poolSize(std::exchange(other.poolSize, 0)) {}

Heap::~Heap() {
    while (poolChunks != nullptr) {
        void* next = *static_cast<void**>(poolChunks);
        std::free(poolChunks);
        poolChunks = next;
    }
}
