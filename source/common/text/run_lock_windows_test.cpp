// The run's lock on Windows: a named lock that another run holds is tried
// again and again for at most the run's limit, by the run's clock, and is
// taken once it is given up. Built into the Windows unit tests
// (windows_unit_tests.cmake) and run under Wine; on other systems this file
// holds nothing.
#ifdef _WIN32
#include "text/run_lock.h"

#include "clock_plan.h"
#include "console_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

struct OtherRun {
    std::string output;
    ClockPlan clock;
    LockState state = LockState::Held;
};

// A run on another thread, where the named lock of this one is another
// holder's; it gives up its lock at once.
void takeElsewhere(const std::string& name, OtherRun& run) {
    std::thread other([&] {
        Host host;
        captureOutput(host.console, run.output);
        host.clock = plannedClock(run.clock);
        RunLock lock;
        run.state = takeRunLock(host, name.c_str(), lock, nullptr).state;
        releaseRunLock(host.files, lock);
    });
    other.join();
}

TEST(RunLockWindows, AHeldLockIsTriedForTheWholeLimitByTheRunsClock) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vt-lock";
    std::filesystem::create_directories(folder);
    const std::string name = (folder / "log.txt").string();
    std::ofstream(name, std::ios::binary) << "entry\r\n";
    Host holder;
    RunLock held;
    ASSERT_EQ(takeRunLock(holder, name.c_str(), held, nullptr).state, LockState::Held);

    OtherRun waiting;
    takeElsewhere(name, waiting);
    EXPECT_EQ(waiting.state, LockState::TimedOut);
    EXPECT_EQ(waiting.output, "Waiting for another update run on " + name + "...\n");
    EXPECT_EQ(sleptInAll(waiting.clock), LOCK_WAIT_MILLISECONDS * 1000000LL);
    EXPECT_LE(*std::max_element(waiting.clock.slept.begin(), waiting.clock.slept.end()), 10000000);

    releaseRunLock(holder.files, held);
    OtherRun after;
    takeElsewhere(name, after);
    EXPECT_EQ(after.state, LockState::Held);
    EXPECT_EQ(after.output, "");
    EXPECT_TRUE(after.clock.slept.empty());
    std::filesystem::remove_all(folder);
}

} // namespace
#endif
