// The system's clocks and sleeping, behind a run's ClockCalls.
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace {

template <typename SystemClock> long long nanosecondsOf() {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SystemClock::now().time_since_epoch())
            .count());
}

} // namespace

long long systemWallTime(void*) {
    return nanosecondsOf<std::chrono::system_clock>();
}

long long systemSteadyTime(void*) {
    return nanosecondsOf<std::chrono::steady_clock>();
}

void systemSleep(void*, long long nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}
