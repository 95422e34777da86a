// The shipped examples give the results shipped beside them, run as
// `make example` runs them.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"
#include "update_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string EXAMPLES = EXAMPLES_FOLDER;

void copyExample(const ScratchFolder& folder, const std::string& name) {
    writeFile(folder / name, readFile(EXAMPLES + "/" + name));
}

} // namespace

TEST(Examples, VlnEditsConfigSysIntoTheShippedResult) {
    ScratchFolder folder;
    copyExample(folder, "config.sys");
    copyExample(folder, "config.upd");
    std::string expected = readFile(EXAMPLES + "/config.sys.expected");
    ASSERT_NE(readFile(folder / "config.sys"), expected);

    ProgramResult run = runProgram(VLN_PROGRAM, {",d", "config.sys", "config.upd"}, folder.path);
    EXPECT_EQ(run.exitCode, 0) << run.output; // every update line carried out
    EXPECT_EQ(readFile(folder / "config.sys"), expected);
    // The example shows every command but the comments, at the start of a line.
    std::string updates = readFile(EXAMPLES + "/config.upd");
    for (const UpdateCommand& command : updateCommands()) {
        // Appended rather than joined with operator+, whose inlined copy trips
        // GCC 12's -Wrestrict (a false alarm) in Release builds.
        std::string start = "\n";
        start += command.keyword;
        const bool shown = updates.find(start + " ") != std::string::npos ||
                           updates.find(start + "\n") != std::string::npos;
        EXPECT_TRUE(shown || command.kind == CommandKind::Comment) << command.keyword;
    }
}

TEST(Examples, TsyRunsTheNewEntriesOnceIntoTheShippedLog) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the shipped control file holds POSIX shell commands (mkdir -p)";
    }
    ScratchFolder folder;
    copyExample(folder, "control.txt");
    copyExample(folder, "update.log");
    std::string expected = readFile(EXAMPLES + "/update.log.expected");
    EnvironmentChanges noComspec = {{"COMSPEC", std::nullopt}};

    ProgramResult first =
        runProgram(TSY_PROGRAM, {"control.txt", "update.log"}, folder.path, noComspec);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(readFile(folder / "update.log"), expected);
    EXPECT_EQ(readFile(folder / "demo/settings.txt"), "FILES=40\nBUFFERS=30\n");
    EXPECT_EQ(first.output.find("Hello from tsy"), std::string::npos) << first.output;

    ProgramResult again =
        runProgram(TSY_PROGRAM, {"control.txt", "update.log"}, folder.path, noComspec);
    EXPECT_EQ(again.exitCode, 1) << again.output;
    EXPECT_EQ(readFile(folder / "update.log"), expected);
}
