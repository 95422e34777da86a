// A test's clock: time stands still but for the run's sleeps, which only move
// it on and are kept; at a chosen sleep a file is rewritten, so a test can
// change a file at a known moment of a run.
#pragma once

#include "base/clock.h"

#include <string>
#include <vector>

struct ClockPlan {
    long long wallStart = 0;      // the wall time before any sleep
    std::vector<long long> slept; // each sleep, in order
    std::string changeFile;       // when set, rewritten at the n-th sleep with changes[n]
    std::vector<std::string> changes;
};

// Calls that keep time by the plan.
ClockCalls plannedClock(ClockPlan& plan);
// All the plan's sleeps together: the time that passed.
long long sleptInAll(const ClockPlan& plan);
