// The choice of interpreter on Windows and the meaning of runInterpreter's
// result there. Built into the Windows unit tests (windows_unit_tests.cmake)
// and run under Wine; on other systems this file holds nothing.
#ifdef _WIN32
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <windows.h>

namespace {

std::string describe(const std::vector<Interpreter>& chosen) {
    std::string out;
    for (const Interpreter& interpreter : chosen) {
        out += interpreter.program + " " + interpreter.option + ";";
    }
    return out;
}

std::string systemCmd() {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, length) + "\\cmd.exe";
}

// Folders one and two hold a cmd.exe, none holds none; comspec is a program.
struct Folders {
    std::string root;
    std::string one, two, none, comspec;
    Folders() {
        std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("vt-test-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(base);
        root = base.string();
        one = root + "\\one";
        two = root + "\\two";
        none = root + "\\none";
        comspec = root + "\\shell.exe";
        for (const std::string& folder : {one, two, none}) {
            std::filesystem::create_directory(folder);
        }
        for (const std::string& program : {one + "\\cmd.exe", two + "\\cmd.exe", comspec}) {
            std::ofstream(program) << "MZ";
        }
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

TEST(ChooseInterpretersOnWindows, ComspecThenTheSystemsCmdThenPathInOrder) {
    Folders f;
    std::string path = f.none + ";" + f.two + ";;\"" + f.one + "\";" + f.one + "\\";
    std::string rest = systemCmd() + " /c;" + f.two + "\\cmd.exe /c;" + f.one + "\\cmd.exe /c;" +
                       f.one + "\\cmd.exe /c;";
    struct Case {
        const char* comspec;
        std::string expected;
    } cases[] = {
        {f.comspec.c_str(), f.comspec + " /c;" + rest},
        {nullptr, rest},
        {"", rest},
        {"no-such-program.exe", rest},
        {f.one.c_str(), rest}, // a folder
    };
    for (const Case& c : cases) {
        Environment environment{c.comspec, path.c_str()};
        EXPECT_EQ(describe(chooseInterpreters(environment)), c.expected)
            << (c.comspec == nullptr ? "(unset)" : c.comspec);
    }
}

TEST(ChooseInterpretersOnWindows, NoPathLeavesTheSystemsCmd) {
    EXPECT_EQ(describe(chooseInterpreters(Environment{})), systemCmd() + " /c;");
    EXPECT_EQ(describe(chooseInterpreters(Environment{nullptr, ""})), systemCmd() + " /c;");
}

// The interpreter's status comes back as it is, and is never -1: when the
// interpreter ends with -1 (0xFFFFFFFF), its high bit is dropped.
TEST(RunInterpreterOnWindows, GivesTheStatusAndNeverMinusOne) {
    Environment environment{};
    const EntryRun seven = runInterpreter("exit 7& rem\n", environment);
    EXPECT_TRUE(seven.failure.ok());
    EXPECT_EQ(seven.status, 7);
    const EntryRun minusOne = runInterpreter("exit -1& rem\n", environment);
    EXPECT_TRUE(minusOne.failure.ok());
    EXPECT_EQ(minusOne.status, 0x7FFFFFFF);
}

} // namespace
#endif
