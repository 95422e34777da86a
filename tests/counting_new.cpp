// Replacing every form of the global operator new and delete, counted and
// refused for the thread's plan (counting_new.h).
#include "counting_new.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Routes the global allocations through malloc and aligned_alloc and lets the calling thread's
// NewFaults refuse one by its number. The throwing forms go through allocateOrThrow and the
// nothrow forms straight to allocate, and both paths meet in granted, which counts. planNew sets
// the thread-local pointer that granted reads.
thread_local NewFaults* threadPlan = nullptr;

// False when the plan refuses this allocation.
bool granted() {
    NewFaults* plan = threadPlan;
    if (plan == nullptr) {
        return true;
    }
    plan->count++;
    // Equality refuses one allocation and no later one: with failAt 3 the third fails and the
    // fourth is granted. As count is at least 1 here, failAt 0 refuses none.
    if (plan->count == plan->failAt) {
        plan->refused = true;
        return false;
    }
    return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (!granted()) {
        return nullptr;
    }
    if (alignment <= alignof(std::max_align_t)) {
        // malloc may return nullptr for size 0, which callers here would take for a failure, so an
        // empty request gets one byte.
        return std::malloc(size == 0 ? 1 : size);
    }
    // Rounds size up to a multiple of alignment, as aligned_alloc expects: size 70 with alignment
    // 32 gives 101 / 32 = 3, so 96. Size 0 gives 0, and then one whole alignment is requested.
    const std::size_t whole = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, whole == 0 ? alignment : whole);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* block = allocate(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

constexpr std::size_t PLAIN = alignof(std::max_align_t);

} // namespace

// Keeps the pointer, not a copy, so the caller reads count and refused from its own object.
void planNew(NewFaults* plan) {
    threadPlan = plan;
}

void* operator new(std::size_t size) {
    return allocateOrThrow(size, PLAIN);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, PLAIN);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
// A noexcept form must not throw, so a refusal comes out as nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, PLAIN);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, PLAIN);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

// Every delete form ends in std::free, which takes blocks of malloc and aligned_alloc alike and
// ignores nullptr; size and alignment are not needed.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
