// The numbered blocks of a list's texts and the chunks its own texts are
// carved from.
#include "lines/text_store.h"

// Under AddressSanitizer the chunks fence off their texts; elsewhere the
// markings cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#define VT_FENCED_TEXTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_FENCED_TEXTS 1
#endif
#endif
#if VT_FENCED_TEXTS
#include <sanitizer/asan_interface.h>
#else
#define VT_FENCED_TEXTS 0
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr std::size_t FIRST_CHUNK_SIZE = 64u << 10;
constexpr std::size_t LAST_CHUNK_SIZE = 1u << 30;
static_assert(sizeof(std::size_t) >= 8, "a loaded block is numbered in windows of 4 GiB");
#if VT_FENCED_TEXTS
constexpr std::size_t FENCE = 16; // poisoned bytes behind every text
#else
constexpr std::size_t FENCE = 0;
#endif

// Once the chunks hold this much, new ones are marked for huge pages, so
// that a large file's texts cost a few hundred page faults instead of tens
// of thousands. A small file's are not: a huge page is cleared whole, which
// costs a short run more than its faults.
constexpr std::size_t HUGE_PAGES_FROM = 16u << 20;

std::size_t rounded(std::size_t size) {
    return (size + 7) & ~static_cast<std::size_t>(7);
}

// Starts a new chunk with room for at least need bytes: as large as all
// chunks so far (so they double), up to LAST_CHUNK_SIZE.
bool addChunk(Heap& heap, TextStore& store, std::size_t need) {
    if (store.count == TEXT_BLOCKS) {
        return false;
    }
    std::size_t size = store.carved < FIRST_CHUNK_SIZE ? FIRST_CHUNK_SIZE : store.carved;
    size = size > LAST_CHUNK_SIZE ? LAST_CHUNK_SIZE : size;
    size = size < need ? need : size;
    auto* chunk =
        static_cast<char*>(heapKeep(heap, size, BlockKind::Text, store.carved >= HUGE_PAGES_FROM));
    if (chunk == nullptr) {
        return false;
    }
    store.blocks[store.count++] = chunk;
    store.carved += size;
    store.next = chunk;
    store.left = size;
    ASAN_POISON_MEMORY_REGION(chunk, size);
    return true;
}

} // namespace

TextSpot carveText(Heap& heap, TextStore& store, std::size_t size) {
    const std::size_t need = rounded(size == 0 ? 1 : size) + FENCE;
    if (need > store.left ? !addChunk(heap, store, need)
                          : !heapCarve(heap, need, BlockKind::Text)) {
        return TextSpot{};
    }
    const int block = store.count - 1;
    char* bytes = store.next;
    store.next += need;
    store.left -= need;
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
    return TextSpot{bytes, static_cast<std::uint16_t>(block),
                    static_cast<std::uint32_t>(bytes - store.blocks[block])};
}

void giveBackText(char* bytes, std::size_t size) {
    ASAN_POISON_MEMORY_REGION(bytes, size);
}

bool numberLoaded(TextStore& store, const char* bytes, std::size_t size) {
    const std::size_t windows = size / LOADED_WINDOW + 1;
    if (windows > static_cast<std::size_t>(TEXT_BLOCKS - store.count)) {
        return false;
    }
    store.loadedFirst = store.count;
    store.loadedCount = static_cast<int>(windows);
    for (std::size_t i = 0; i < windows; i++) {
        store.blocks[store.count++] = bytes + i * LOADED_WINDOW;
    }
    return true;
}
