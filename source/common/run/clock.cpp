// The system's clocks and sleeping, or a simulated clock for tests.
#include "run/clock.h"

#include <chrono>
#include <fstream>
#include <numeric>
#include <thread>

namespace {

long long sleptInAll(const Clock& clock) {
    return std::accumulate(clock.slept.begin(), clock.slept.end(), 0LL);
}

long long sinceEpoch(std::chrono::nanoseconds time) {
    return static_cast<long long>(time.count());
}

} // namespace

long long clockWallTime(const Clock& clock) {
    if (clock.simulate) {
        return clock.wallStart + sleptInAll(clock);
    }
    return sinceEpoch(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()));
}

long long clockSteadyTime(const Clock& clock) {
    if (clock.simulate) {
        return sleptInAll(clock);
    }
    return sinceEpoch(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()));
}

void clockSleep(Clock& clock, long long nanoseconds) {
    if (!clock.simulate) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
        return;
    }
    const std::size_t sleep = clock.slept.size();
    clock.slept.push_back(nanoseconds);
    if (!clock.changeFile.empty() && sleep < clock.changes.size()) {
        std::ofstream file(clock.changeFile, std::ios::binary | std::ios::trunc);
        file << clock.changes[sleep];
    }
}
