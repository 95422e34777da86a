// Counting and refusing the heap's requests for a test's plan.
#include "memory_faults.h"

namespace {

bool refused(void* context, std::size_t size, BlockKind kind) {
    auto& plan = *static_cast<MemoryFaults*>(context);
    if ((plan.kind && *plan.kind != kind) || size < plan.atLeast) {
        return false;
    }
    plan.requests++;
    // The count goes on after the refusal, so just one request fails: with failAt 2 the second is
    // refused and the third, counted as 3, goes through.
    if (plan.failAt == 0 || plan.requests != plan.failAt) {
        return false;
    }
    plan.failedKind = kind;
    return true;
}

void* plannedObtain(void* context, std::size_t size, std::size_t alignment, bool hugePages,
                    BlockKind kind) {
    if (refused(context, size, kind)) {
        return nullptr;
    }
    return SYSTEM_MEMORY_CALLS.obtain(nullptr, size, alignment, hugePages, kind);
}

bool plannedCarve(void* context, std::size_t size, BlockKind kind) {
    return !refused(context, size, kind);
}

} // namespace

MemoryCalls plannedMemoryCalls(MemoryFaults& plan) {
    // The copy keeps the system's function for every call not replaced below, though the context
    // they share becomes the plan.
    MemoryCalls calls = SYSTEM_MEMORY_CALLS;
    calls.context = &plan;
    calls.obtain = plannedObtain;
    calls.carve = plannedCarve;
    return calls;
}
