// The choice of interpreter and the meaning of runInterpreter's result.
#include "process.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace {

void writeProgram(const std::string& name, const std::string& text, unsigned mode = 0755) {
    writeFile(name, text);
    chmod(name.c_str(), mode);
}

// The status of an entry that ran; a start that failed fails the test.
int statusOf(const EntryRun& ran) {
    EXPECT_TRUE(ran.failure.ok()) << "no interpreter started: " << ran.failure.error;
    return ran.status;
}

std::string describe(const std::vector<Interpreter>& chosen) {
    std::string out;
    for (const Interpreter& interpreter : chosen) {
        out += interpreter.program + " " + interpreter.option + ";";
    }
    return out;
}

struct Folders {
    ScratchFolder scratch;
    std::string one = scratch / "one";
    std::string two = scratch / "two";
    std::string none = scratch / "none";
    std::string comspec = scratch / "cmd";
    std::string plain = scratch / "plain";
    Folders() {
        mkdir(one.c_str(), 0755);
        mkdir(two.c_str(), 0755);
        mkdir(none.c_str(), 0755);
        writeProgram(one + "/sh", "#!/bin/sh\n");
        writeProgram(two + "/sh", "#!/bin/sh\n");
        writeProgram(comspec, "#!/bin/sh\n");
        writeProgram(plain, "not a program\n", 0644);
        writeProgram(none + "/sh-not", "#!/bin/sh\n");
    }
};

TEST(ChooseInterpreters, ComspecFirstThenShellsOfPathInOrder) {
    Folders f;
    std::string path = f.none + ":" + f.two + "::" + f.one + "/";
    struct Case {
        const char* comspec;
        std::string expected;
    } cases[] = {
        {f.comspec.c_str(), f.comspec + " /c;" + f.two + "/sh -c;" + f.one + "/sh -c;"},
        {nullptr, f.two + "/sh -c;" + f.one + "/sh -c;"},
        {"", f.two + "/sh -c;" + f.one + "/sh -c;"},
        {"no-such-program", f.two + "/sh -c;" + f.one + "/sh -c;"},
        {f.one.c_str(), f.two + "/sh -c;" + f.one + "/sh -c;"},   // a folder
        {f.plain.c_str(), f.two + "/sh -c;" + f.one + "/sh -c;"}, // not executable
    };
    for (const Case& c : cases) {
        std::string comspec = c.comspec == nullptr ? "(unset)" : c.comspec;
        EXPECT_EQ(describe(chooseInterpreters(Environment{c.comspec, path.c_str()})), c.expected)
            << "COMSPEC " << comspec;
    }
}

TEST(ChooseInterpreters, NoImplicitCurrentFolder) {
    Folders f;
    // A shell in the current folder is taken only where PATH names the folder.
    ScratchFolder here;
    writeProgram(here / "sh", "#!/bin/sh\n");
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(here.path);
    std::string emptyElements = ":" + f.none + ":";
    auto withEmpty = chooseInterpreters(Environment{nullptr, emptyElements.c_str()});
    auto withDot = chooseInterpreters(Environment{nullptr, "."});
    std::filesystem::current_path(previous);
    EXPECT_EQ(describe(withEmpty), "");
    EXPECT_EQ(describe(withDot), "./sh -c;");
}

// A COMSPEC that is not an absolute path would start whatever program of that
// name lies in the current folder, which a login script's folder may let
// anyone put there.
TEST(ChooseInterpreters, ARelativeComspecIsPassedOver) {
    Folders f;
    ScratchFolder here;
    writeProgram(here / "COMMAND.COM", "#!/bin/sh\n");
    writeProgram(here / "sh", "#!/bin/sh\n");
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(here.path);
    std::string expected = f.one + "/sh -c;";
    for (const char* comspec : {"COMMAND.COM", "sh", "./sh"}) {
        EXPECT_EQ(describe(chooseInterpreters(Environment{comspec, f.one.c_str()})), expected)
            << comspec;
    }
    std::filesystem::current_path(previous);
}

// The shell's messages name it as "sh", as they do under system().
TEST(RunInterpreter, TheShellIsStartedAsSh) {
    Folders f;
    std::string marker = f.scratch / "name";
    std::string path = "/usr/bin:/bin";
    EXPECT_EQ(statusOf(runInterpreter("echo \"$0\" > '" + marker + "'\n",
                                      Environment{nullptr, path.c_str()})),
              0);
    EXPECT_EQ(readFile(marker), "sh\n");
}

// The entry gets the keyboard's signals and those tsy may ignore at their
// defaults, and none blocked, even while this process ignores or blocks them.
TEST(RunInterpreter, TheEntryGetsEverySignalAtItsDefault) {
    Folders f;
    std::string marker = f.scratch / "signals";
    std::string path = "/usr/bin:/bin";
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGPIPE, &ignore, &old);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    ignoreKeyboardInterrupts(true);
    const int status =
        statusOf(runInterpreter("grep -E '^(SigIgn|SigBlk)' /proc/self/status > '" + marker + "'\n",
                                Environment{nullptr, path.c_str()}));
    ignoreKeyboardInterrupts(false);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(status, 0);
    // The masks in hexadecimal, bit n - 1 for signal n.
    std::string masks = readFile(marker);
    ASSERT_EQ(masks.size(), 50u) << masks;
    unsigned long long ours = 0;
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM}) {
        ours |= 1ull << (signal - 1);
    }
    EXPECT_EQ(std::stoull(masks.substr(8, 16), nullptr, 16) & ours, 0u) << masks;
    EXPECT_EQ(std::stoull(masks.substr(33, 16), nullptr, 16) & ours, 0u) << masks;
}

TEST(ChooseInterpreters, UnsetPathMeansTheSystemDefault) {
    std::vector<Interpreter> chosen = chooseInterpreters(Environment{nullptr, nullptr});
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen[0].option, "-c");
    EXPECT_TRUE(chosen[0].program == "/bin/sh" || chosen[0].program == "/usr/bin/sh")
        << chosen[0].program;
}

TEST(RunInterpreter, ResultIsTheStatusOrAFailedStartWhenNothingStarts) {
    Folders f;
    std::string defaultPath = "/usr/bin:/bin";
    EXPECT_EQ(statusOf(runInterpreter("exit 0\n", Environment{nullptr, defaultPath.c_str()})), 0);
    EXPECT_EQ(statusOf(runInterpreter("exit 7\n", Environment{nullptr, defaultPath.c_str()})), 7);
    // A command the shell cannot find is the shell's business, not a failed start.
    EXPECT_EQ(statusOf(runInterpreter("no-such-command-here 2>/dev/null\n",
                                      Environment{nullptr, defaultPath.c_str()})),
              127);
    for (const char* comspec : {static_cast<const char*>(nullptr), "no-such-program"}) {
        const EntryRun none = runInterpreter("exit 0\n", Environment{comspec, f.none.c_str()});
        const char* what = comspec != nullptr ? comspec : "no COMSPEC";
        EXPECT_EQ(none.failure.call, FileCall::Start) << what;
        EXPECT_EQ(none.failure.error, ENOENT) << what;
        EXPECT_FALSE(startShortOfResources(none.failure)) << what;
    }
}

TEST(RunInterpreter, ComspecThatCannotStartFallsBackToShell) {
    Folders f;
    // Executable, but no program the system can start.
    std::string broken = f.scratch / "broken";
    writeProgram(broken, "\x7F"
                         "ELF garbage");
    std::string marker = f.scratch / "ran";
    std::string path = "/usr/bin:/bin";
    EXPECT_EQ(statusOf(runInterpreter("echo x > '" + marker + "'\n",
                                      Environment{broken.c_str(), path.c_str()})),
              0);
    EXPECT_EQ(readFile(marker), "x\n");
}

} // namespace
