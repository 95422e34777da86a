// The clock of a run and its sleeping, behind a seam that tests can drive.
//
// A real Clock reads the system's clocks and sleeps. A test sets simulate:
// then time stands still at wallStart but for the sleeps, which only move it
// on and are kept in slept; at the n-th sleep the file changeFile, when set,
// is rewritten with changes[n] (while there is one), so that a test can
// change a file at a known moment of a run.
#pragma once

#include <string>
#include <vector>

constexpr long long NANOSECONDS_PER_SECOND = 1000000000LL;

struct Clock {
    bool simulate = false;
    long long wallStart = 0; // simulated: the wall time before any sleep
    std::vector<long long> slept;
    std::string changeFile;
    std::vector<std::string> changes;
};

// Nanoseconds since 1970, as the file times go.
long long clockWallTime(const Clock& clock);
// Nanoseconds from a fixed point; never set back.
long long clockSteadyTime(const Clock& clock);
void clockSleep(Clock& clock, long long nanoseconds);
