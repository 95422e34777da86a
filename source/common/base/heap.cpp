// Plain and kept blocks, every one asked of the heap's memory calls.
#include "base/heap.h"

#include <cstdint>
#include <utility>

namespace {

constexpr std::size_t PLAIN_ALIGNMENT = alignof(std::max_align_t);
// A block this large lies on a page boundary (a chunk from 2 MiB on, on a
// huge page's boundary), so that it takes whole pages.
constexpr std::size_t PAGE_ALIGNED_FROM = 4u << 20;
constexpr std::size_t HUGE_PAGE = 2u << 20;

} // namespace

void* heapAllocate(Heap& heap, std::size_t size, BlockKind kind) {
    return heap.calls.obtain(heap.calls.context, size, PLAIN_ALIGNMENT, false, kind);
}

void heapFree(Heap& heap, void* block) {
    if (block != nullptr) {
        heap.calls.release(heap.calls.context, block);
    }
}

void* heapKeep(Heap& heap, std::size_t size, BlockKind kind, bool hugePages) {
    if (size > SIZE_MAX / 2) {
        return nullptr;
    }
    const MemoryCalls& calls = heap.calls;
    auto* entry = static_cast<KeptBlock*>(
        calls.obtain(calls.context, sizeof(KeptBlock), PLAIN_ALIGNMENT, false, kind));
    const std::size_t alignment = hugePages && size >= HUGE_PAGE ? HUGE_PAGE
                                  : size >= PAGE_ALIGNED_FROM    ? 4096
                                                                 : 16;
    void* block =
        entry != nullptr ? calls.obtain(calls.context, size, alignment, hugePages, kind) : nullptr;
    if (block == nullptr) {
        heapFree(heap, entry);
        return nullptr;
    }
    *entry = KeptBlock{heap.kept, block};
    heap.kept = entry;
    return block;
}

void heapPrepare(Heap& heap, void* from, std::size_t size) {
    heap.calls.prepare(heap.calls.context, from, size);
}

void heapReturnFreed(Heap& heap) {
    heap.calls.returnFreed(heap.calls.context);
}

void heapRelease(Heap& heap, void* block) {
    for (KeptBlock** link = &heap.kept; *link != nullptr; link = &(*link)->older) {
        KeptBlock* entry = *link;
        if (entry->block == block) {
            *link = entry->older;
            heapFree(heap, entry->block);
            heapFree(heap, entry);
            return;
        }
    }
}

bool heapCarve(Heap& heap, std::size_t size, BlockKind kind) {
    return heap.calls.carve(heap.calls.context, size, kind);
}

Heap::Heap(Heap&& other) noexcept : calls(other.calls), kept(std::exchange(other.kept, nullptr)) {}

Heap::~Heap() {
    while (kept != nullptr) {
        KeptBlock* entry = kept;
        kept = entry->older;
        heapFree(*this, entry->block);
        heapFree(*this, entry);
    }
}
