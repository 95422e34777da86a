// A test's clock calls: time passes only by the sleeps of the plan. Built
// into the Windows unit tests too, so it uses the standard library alone.
#include "clock_plan.h"

#include <fstream>
#include <numeric>

namespace {

ClockPlan& planOf(void* context) {
    return *static_cast<ClockPlan*>(context);
}

long long plannedWallTime(void* context) {
    return planOf(context).wallStart + sleptInAll(planOf(context));
}

long long plannedSteadyTime(void* context) {
    return sleptInAll(planOf(context));
}

void plannedSleep(void* context, long long nanoseconds) {
    ClockPlan& plan = planOf(context);
    const std::size_t sleep = plan.slept.size();
    plan.slept.push_back(nanoseconds);
    if (!plan.changeFile.empty() && sleep < plan.changes.size()) {
        std::ofstream(plan.changeFile, std::ios::binary | std::ios::trunc) << plan.changes[sleep];
    }
}

} // namespace

ClockCalls plannedClock(ClockPlan& plan) {
    return ClockCalls{&plan, &plannedWallTime, &plannedSteadyTime, &plannedSleep};
}

long long sleptInAll(const ClockPlan& plan) {
    return std::accumulate(plan.slept.begin(), plan.slept.end(), 0LL);
}
