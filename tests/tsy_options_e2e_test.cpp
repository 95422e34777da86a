// End-to-end runs of the built tsy with the letters r (a failed entry stays
// pending) and q (a quiet run), alone and together with l. The entries are
// shell commands, or cmd.exe commands for the Windows build under Wine.
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

const std::string LOOKING = "Looking for updates...\n";
const std::string MISSING = "<missing>";
// Fails with status 4 the first time it runs in a folder, passes after.
const std::string FAILS_ONCE = UNDER_WINE ? "if exist tried (rem) else (echo x>tried& exit 4)& rem"
                                          : "test -e tried || { touch tried; exit 4; }";

struct Tsy {
    ScratchFolder folder;
    EnvironmentChanges environment = {{"COMSPEC", std::nullopt}};

    ProgramResult run(const std::string& options) {
        return runProgram(TSY_PROGRAM, {options, "control.txt", "log.txt"}, folder.path,
                          environment);
    }
    void write(const std::string& name, const std::string& bytes) {
        writeFile(folder / name, bytes);
    }
    std::string read(const std::string& name) { return readFile(folder / name); }
};

// Under ",r" the failed entry is not logged, is listed as pending, and runs
// again at the next start, when it passes and is logged; one that stands
// twice runs once a start. Without r the same failure is logged as run.
TEST(TsyRetry, AFailedEntryStaysPendingAndRunsAgainAtTheNextStart) {
    const std::string A = appendEntry("A");
    const std::string B = appendEntry("B");
    Tsy tsy;
    tsy.write("control.txt", A + "\n" + FAILS_ONCE + "\n" + B + "\n" + FAILS_ONCE + "\n");
    ProgramResult result = tsy.run(",r");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, TSY_BANNER + "log.txt not found.  It will be created.\n" + LOOKING +
                                 "Applying " + A + "\nApplying " + FAILS_ONCE +
                                 "\n  Exit status 4 - it will run again.\nApplying " + B +
                                 "\nSome updates failed; they will run again.\n");
    EXPECT_EQ(tsy.read("log.txt"), A + "\r\n" + B + "\r\n");

    result = tsy.run(",lR");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, TSY_BANNER + LOOKING + "Pending " + FAILS_ONCE + "\n");

    result = tsy.run(",R");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              TSY_BANNER + LOOKING + "Applying " + FAILS_ONCE + "\nUpdates complete.\n");
    EXPECT_EQ(tsy.read("log.txt"), A + "\r\n" + B + "\r\n" + FAILS_ONCE + "\r\n");
    EXPECT_EQ(tsy.read("ran.txt"), appended("A\nB\n"));

    Tsy plain;
    plain.write("control.txt", FAILS_ONCE + "\n");
    result =
        runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, plain.folder.path, plain.environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.ends_with("Applying " + FAILS_ONCE + "\nUpdates complete.\n"));
    EXPECT_EQ(plain.read("log.txt"), FAILS_ONCE + "\r\n");
}

// No interpreter can be started: "Could not execute" and nothing more for
// the entry, which stays pending; a quiet run prints that line alone.
TEST(TsyRetry, AnEntryThatCannotBeStartedStaysPending) {
    POSIX_ONLY();
    Tsy tsy;
    std::filesystem::create_directory(tsy.folder / "empty");
    tsy.environment["COMSPEC"] = tsy.folder / "no-such-interpreter";
    tsy.environment["PATH"] = tsy.folder / "empty";
    tsy.write("control.txt", "echo A >> ran.txt\n");
    tsy.write("log.txt", "");
    for (const std::string options : {",r", ",rq"}) {
        ProgramResult result = tsy.run(options);
        EXPECT_EQ(result.exitCode, 3) << options;
        const std::string failed = "Could not execute echo A >> ran.txt\n"
                                   "Some updates failed; they will run again.\n";
        EXPECT_EQ(result.output,
                  options == ",r" ? TSY_BANNER + LOOKING + "Applying echo A >> ran.txt\n" + failed
                                  : failed)
            << options;
        EXPECT_EQ(tsy.read("log.txt"), "") << options;
    }
    tsy.environment.erase("PATH");
    tsy.environment["COMSPEC"] = std::nullopt;
    EXPECT_EQ(tsy.run(",r").exitCode, 0);
    EXPECT_EQ(tsy.read("log.txt"), "echo A >> ran.txt\r\n");
}

// A quiet run prints nothing when all goes well, whether there was anything
// new or not (the missing log's line included), and only the failure when
// one ends it; a quiet listing prints only its "Pending" lines.
TEST(TsyQuiet, PrintsOnlyFailuresAndPendingLines) {
    const std::string A = appendEntry("A");
    const std::string B = appendEntry("B");
    Tsy tsy;
    tsy.write("control.txt", A + "\n" + B + "\n");
    const struct {
        const char* options;
        int exitCode;
        std::string output;
        std::string ran;
    } steps[] = {
        {",lq", 0, "Pending " + A + "\nPending " + B + "\n", MISSING},
        {",q", 0, "", appended("A\nB\n")},
        {",Q", 1, "", appended("A\nB\n")},
        {",qL", 1, "", appended("A\nB\n")},
        {",qx", 1, "Unknown option x - ignored\n", appended("A\nB\n")},
    };
    for (const auto& step : steps) {
        ProgramResult result = tsy.run(step.options);
        EXPECT_EQ(result.exitCode, step.exitCode) << step.options;
        EXPECT_EQ(result.output, step.output) << step.options;
        EXPECT_EQ(tsy.read("ran.txt"), step.ran) << step.options;
    }
    EXPECT_EQ(tsy.read("log.txt"), A + "\r\n" + B + "\r\n");

    ProgramResult result =
        runProgram(TSY_PROGRAM, {",q", "missing.txt", "log.txt"}, tsy.folder.path);
    EXPECT_EQ(result.exitCode, 12);
    EXPECT_EQ(result.output, "\n\nFile missing.txt not found.\n");
    EXPECT_TRUE(result.errors.starts_with("tsy: missing.txt: ")) << result.errors;
}

// Under ",rq" a failed entry is named once it has ended, before its status.
TEST(TsyQuiet, AFailedEntryIsNamedWithItsStatus) {
    const std::string failing = UNDER_WINE ? "echo out& exit 7& rem" : "echo out; exit 7";
    Tsy tsy;
    tsy.write("control.txt", failing + "\n" + appendEntry("A") + "\n");
    ProgramResult result = tsy.run(",qr");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, appended("out\n") + "Applying " + failing +
                                 "\n  Exit status 7 - it will run again.\n"
                                 "Some updates failed; they will run again.\n");
    EXPECT_EQ(tsy.read("log.txt"), appendEntry("A") + "\r\n");
}

} // namespace
