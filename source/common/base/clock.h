// The clock of a run and its sleeping, in one record of calls a test may
// replace.
//
// A run's Host holds a copy of SYSTEM_CLOCK_CALLS, which reads the system's
// clocks and sleeps. A test copies it, points the entries at its own
// functions and context at its plan, and so lets time pass without waiting
// or changes a file at a known moment of a run. Every wait of a run (for the
// control file to hold still, for another run's lock) goes through it.
#pragma once

constexpr long long NANOSECONDS_PER_SECOND = 1000000000LL;

struct ClockCalls {
    void* context = nullptr;
    // Nanoseconds since 1970, as the file times go.
    long long (*wallTime)(void* context) = nullptr;
    // Nanoseconds from a fixed point; never set back.
    long long (*steadyTime)(void* context) = nullptr;
    void (*sleep)(void* context, long long nanoseconds) = nullptr;
};

long long systemWallTime(void* context);
long long systemSteadyTime(void* context);
void systemSleep(void* context, long long nanoseconds);

inline constexpr ClockCalls SYSTEM_CLOCK_CALLS = {nullptr, &systemWallTime, &systemSteadyTime,
                                                  &systemSleep};

inline long long clockWallTime(const ClockCalls& clock) {
    return clock.wallTime(clock.context);
}
inline long long clockSteadyTime(const ClockCalls& clock) {
    return clock.steadyTime(clock.context);
}
inline void clockSleep(const ClockCalls& clock, long long nanoseconds) {
    clock.sleep(clock.context, nanoseconds);
}
