// The memory the heap asks for, in one record of calls that a test may
// replace. The programs use SYSTEM_MEMORY_CALLS; a test copies it, swaps
// the entries it needs and points context at its own plan, which every entry
// is handed first. Each request says what the block is for, so that a test
// that refuses one can tell which exit code is right.
#pragma once

#include <cstddef>

enum class BlockKind { Node, Text };

struct MemoryCalls {
    void* context = nullptr;
    // size bytes on an alignment boundary (a power of two), marked for huge
    // pages when asked where the system has them; nullptr when the memory
    // cannot be obtained. Given back with release.
    void* (*obtain)(void* context, std::size_t size, std::size_t alignment, bool hugePages,
                    BlockKind kind) = nullptr;
    void (*release)(void* context, void* block) = nullptr;
    // A block of size bytes cut from memory the heap holds already. No system
    // call is made, so the system's entry always agrees; false is taken as a
    // lack of memory, as from obtain.
    bool (*carve)(void* context, std::size_t size, BlockKind kind) = nullptr;
    // Asks the system to supply the pages of [from, from + size) now rather
    // than one by one as they are first written; only a hint.
    void (*prepare)(void* context, void* from, std::size_t size) = nullptr;
    // Gives the memory that the C library keeps from freed blocks back to
    // the system, where it keeps it; only a request.
    void (*returnFreed)(void* context) = nullptr;
};

void* systemObtain(void* context, std::size_t size, std::size_t alignment, bool hugePages,
                   BlockKind kind);
void systemRelease(void* context, void* block);
bool systemCarve(void* context, std::size_t size, BlockKind kind);
void systemPrepare(void* context, void* from, std::size_t size);
void systemReturnFreed(void* context);

inline constexpr MemoryCalls SYSTEM_MEMORY_CALLS = {
    nullptr, &systemObtain, &systemRelease, &systemCarve, &systemPrepare, &systemReturnFreed};
