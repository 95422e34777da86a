// Counted malloc and the pool of line blocks, failing on request.
#include "lines/heap.h"

#include "lines/heap_chunk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// Once the pool is this large, its chunks are marked for huge pages, so that
// a large file's lines cost a few hundred page faults instead of tens of
// thousands. A small file's are not: a huge page is cleared whole, which
// costs a short run more than its faults.
constexpr std::size_t HUGE_PAGES_FROM = 16u << 20;

// The first chunks are small, so that a short run touches little memory;
// each is twice the one before, up to CHUNK_SIZE.
constexpr std::size_t FIRST_CHUNK_SIZE = 64u << 10;

// Starts a new chunk that has room for at least need bytes: the next size
// in the row, or a whole number of CHUNK_SIZE for a larger need.
bool addChunk(Heap& heap, std::size_t need) {
    std::size_t size = heap.poolSize < FIRST_CHUNK_SIZE ? FIRST_CHUNK_SIZE : heap.poolSize;
    if (size >= CHUNK_SIZE || need + CHUNK_HEADER > size) {
        size = (need + CHUNK_HEADER + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
    }
    const std::size_t alignment = size >= CHUNK_SIZE ? CHUNK_SIZE : CHUNK_HEADER;
    auto* chunk =
        static_cast<char*>(chunkMemory(size, alignment, heap.poolSize >= HUGE_PAGES_FROM));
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

namespace {

// Keeps the list of kept blocks apart from them, so that a block of a
// power-of-two size takes exactly its pages.
struct KeptBlock {
    KeptBlock* older;
    void* block;
};

} // namespace

void* heapKeep(Heap& heap, std::size_t size, BlockKind kind) {
    if (failsNow(heap, kind) || size > SIZE_MAX / 2) {
        return nullptr;
    }
    auto* entry = static_cast<KeptBlock*>(std::malloc(sizeof(KeptBlock)));
    const std::size_t alignment = size >= CHUNK_SIZE ? 4096 : 16;
    const std::size_t total = (size + alignment - 1) / alignment * alignment;
    void* block = entry != nullptr ? chunkMemory(total, alignment, false) : nullptr;
    if (block == nullptr) {
        std::free(entry);
        return nullptr;
    }
    *entry = KeptBlock{static_cast<KeptBlock*>(heap.kept), block};
    heap.kept = entry;
    return block;
}

void heapPrepare(void* from, std::size_t size) {
    chunkPrepare(from, size);
}

void heapRelease(Heap& heap, void* block) {
    for (void** link = &heap.kept; *link != nullptr;) {
        auto* entry = static_cast<KeptBlock*>(*link);
        if (entry->block == block) {
            *link = entry->older;
            std::free(entry->block);
            std::free(entry);
            return;
        }
        link = reinterpret_cast<void**>(&entry->older);
    }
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
      poolSize(std::exchange(other.poolSize, 0)), kept(std::exchange(other.kept, nullptr)) {}

Heap::~Heap() {
    while (poolChunks != nullptr) {
        void* next = *static_cast<void**>(poolChunks);
        std::free(poolChunks);
        poolChunks = next;
    }
    while (kept != nullptr) {
        auto* entry = static_cast<KeptBlock*>(kept);
        kept = entry->older;
        std::free(entry->block);
        std::free(entry);
    }
}
