// In-process runs of vln that meet another run's lock on the output.
#include "vln_run.h"

#include "clock_plan.h"
#include "console_capture.h"
#include "held_lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An output that another run keeps locked past the wait: the run ends as
// for an output that cannot be opened, and no file is touched. A new output
// is waited for as well.
TEST(VlnRun, AnOutputHeldPastTheWaitIsNotWritten) {
    for (bool newOutput : {false, true}) {
        ScratchFolder folder;
        const std::string source = folder / "conf.sys";
        const std::string output = newOutput ? folder / "new.sys" : source;
        writeFile(source, "FILES=20\r\n");
        writeFile(folder / "a.upd", "LL FILES\nLR FILES=40\n");
        HeldRunLock held(output);
        ASSERT_TRUE(held.held);
        Host host;
        ConsoleCapture console;
        captureConsole(host.console, console);
        ClockPlan clock;
        host.clock = plannedClock(clock);
        const std::string update = folder / "a.upd";
        std::vector<const char*> args = {source.c_str(), update.c_str()};
        if (newOutput) {
            args.push_back(output.c_str());
        }
        EXPECT_EQ(runVln(host, args), ExitCode::OutputUnwritable) << newOutput;
        EXPECT_TRUE(console.output.ends_with("Waiting for another update run on " + output +
                                             "...\n\n\nOutput file " + output +
                                             " is in use by another update run.\n"))
            << console.output;
        EXPECT_EQ(console.errors, "");
        EXPECT_EQ(readFile(source), "FILES=20\r\n");
        std::string listed = "."; // the holder's lock file, then the others
        listed += output.substr(folder.path.size() + 1);
        listed += ".lock a.upd conf.sys";
        EXPECT_EQ(listFolder(folder.path), listed);
    }
}

} // namespace
