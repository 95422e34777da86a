// Plain and kept blocks and the pool of line blocks, every one asked of the
// heap's memory calls.
#include "lines/heap.h"

#include <cstdint>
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

constexpr std::size_t PLAIN_ALIGNMENT = alignof(std::max_align_t);

void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind) {
    return heap.calls.obtain(heap.calls.context, size, PLAIN_ALIGNMENT, false, kind);
}

void heapFree(Heap& heap, void* block) {
    if (block != nullptr) {
        heap.calls.release(heap.calls.context, block);
    }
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
bool addChunk(Heap& heap, std::size_t need, BlockKind kind) {
    std::size_t size = heap.poolSize < FIRST_CHUNK_SIZE ? FIRST_CHUNK_SIZE : heap.poolSize;
    if (size >= CHUNK_SIZE || need + CHUNK_HEADER > size) {
        size = (need + CHUNK_HEADER + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
    }
    const std::size_t alignment = size >= CHUNK_SIZE ? CHUNK_SIZE : CHUNK_HEADER;
    auto* chunk = static_cast<char*>(heap.calls.obtain(heap.calls.context, size, alignment,
                                                       heap.poolSize >= HUGE_PAGES_FROM, kind));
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
    std::size_t need = rounded(size == 0 ? 1 : size) + FENCE;
    if (need > heap.poolLeft ? !addChunk(heap, need, kind)
                             : !heap.calls.carve(heap.calls.context, need, kind)) {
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
    if (size > SIZE_MAX / 2) {
        return nullptr;
    }
    const MemoryCalls& calls = heap.calls;
    auto* entry = static_cast<KeptBlock*>(
        calls.obtain(calls.context, sizeof(KeptBlock), PLAIN_ALIGNMENT, false, kind));
    const std::size_t alignment = size >= CHUNK_SIZE ? 4096 : 16;
    void* block =
        entry != nullptr ? calls.obtain(calls.context, size, alignment, false, kind) : nullptr;
    if (block == nullptr) {
        heapFree(heap, entry);
        return nullptr;
    }
    *entry = KeptBlock{static_cast<KeptBlock*>(heap.kept), block};
    heap.kept = entry;
    return block;
}

void heapPrepare(Heap& heap, void* from, std::size_t size) {
    heap.calls.prepare(heap.calls.context, from, size);
}

void heapRelease(Heap& heap, void* block) {
    for (void** link = &heap.kept; *link != nullptr;) {
        auto* entry = static_cast<KeptBlock*>(*link);
        if (entry->block == block) {
            *link = entry->older;
            heapFree(heap, entry->block);
            heapFree(heap, entry);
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
    : calls(other.calls), poolNext(std::exchange(other.poolNext, nullptr)),
      poolLeft(std::exchange(other.poolLeft, 0)),
      poolChunks(std::exchange(other.poolChunks, nullptr)),
      poolSize(std::exchange(other.poolSize, 0)), kept(std::exchange(other.kept, nullptr)) {}

Heap::~Heap() {
    while (poolChunks != nullptr) {
        void* next = *static_cast<void**>(poolChunks);
        heapFree(*this, poolChunks);
        poolChunks = next;
    }
    while (kept != nullptr) {
        auto* entry = static_cast<KeptBlock*>(kept);
        kept = entry->older;
        heapFree(*this, entry->block);
        heapFree(*this, entry);
    }
}
