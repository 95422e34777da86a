// The edit commands on a list in memory: the list stays sound after every
// command and the cursor moves as the commands say; a lack of memory ends the
// run with its code and leaves the source file alone.
#include "edit_commands.h"

#include "base/exit_code.h"
#include "console_capture.h"
#include "editor_test_fixture.h"
#include "list_check.h"
#include "memory_faults.h"
#include "test_files.h"
#include "update_dispatch.h"
#include "vln_run.h"
#include "vln_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

std::vector<std::string> texts(const LineList& list) {
    std::vector<std::string> out;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        out.emplace_back(lineText(list, *node));
    }
    return out;
}

// The list A, B, C, and the update loop's one line.
struct EditScript : EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        useLines({"A\n", "B\n", "C\n"});
    }

    void run(const std::string& line) {
        line.copy(editor.commandLine.text, line.size());
        editor.commandLine.length = static_cast<int>(line.size());
        runUpdateLine(editor, parseUpdateLine(editor.commandLine));
    }
};

// What is expected after one update line; notExecuted is the total since the start, not the step's
// own share.
struct Step {
    std::string line;
    std::vector<std::string> lines; // the list afterwards
    bool found;
    int lineIndex;
    std::optional<std::string> current; // its text; nullopt for none
    int notExecuted;
};

TEST_F(EditScript, ListStaysSoundThroughEveryCommand) {
    const std::vector<Step> steps = {
        {"LL a\n", {"A\n", "B\n", "C\n"}, true, 0, "A\n", 0},
        {"LIB h\n", {"h\n", "A\n", "B\n", "C\n"}, true, 0, "A\n", 0},
        {"LL c\n", {"h\n", "A\n", "B\n", "C\n"}, true, 3, "C\n", 0},
        {"LIA t\n", {"h\n", "A\n", "B\n", "C\n", "t\n"}, true, 3, "t\n", 0},
        {"LIB u\n", {"h\n", "A\n", "B\n", "C\n", "u\n", "t\n"}, true, 3, "t\n", 0},
        {"LD\n", {"h\n", "A\n", "B\n", "C\n", "u\n"}, false, 3, std::nullopt, 0},
        {"LR x\n", {"h\n", "A\n", "B\n", "C\n", "u\n"}, false, 3, std::nullopt, 1},
        {"LL h\n", {"h\n", "A\n", "B\n", "C\n", "u\n"}, true, 0, "h\n", 1},
        {"LD\n", {"A\n", "B\n", "C\n", "u\n"}, false, 0, std::nullopt, 1},
        {"FS b\n", {"A\n", "B\n", "C\n", "u\n"}, true, 1, "B\n", 1},
        {"LR bb\n", {"A\n", "bb\n", "C\n", "u\n"}, true, 1, "bb\n", 1},
        {"LD\n", {"A\n", "C\n", "u\n"}, false, 1, std::nullopt, 1},
        {"LL nothing\n", {"A\n", "C\n", "u\n"}, false, 3, std::nullopt, 2},
        {"LL u\n", {"A\n", "C\n", "u\n"}, true, 2, "u\n", 2},
        {"LD\n", {"A\n", "C\n"}, false, 2, std::nullopt, 2},
        {"LL a\n", {"A\n", "C\n"}, true, 0, "A\n", 2},
        {"LD\n", {"C\n"}, false, 0, std::nullopt, 2},
        {"FS C\n", {"C\n"}, true, 0, "C\n", 2},
        {"LD\n", {}, false, 0, std::nullopt, 2},
        {"LIA x\n", {}, false, 0, std::nullopt, 3},
        {"FS c\n", {}, false, 0, std::nullopt, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        run(step.line);
        EXPECT_EQ(listFault(editor.lines), "");
        EXPECT_EQ(texts(editor.lines), step.lines);
        EXPECT_EQ(editor.cursor.found, step.found);
        EXPECT_EQ(editor.cursor.lineIndex, step.lineIndex);
        if (step.current) {
            ASSERT_NE(editor.cursor.current, nullptr);
            EXPECT_EQ(lineText(editor.lines, *editor.cursor.current), *step.current);
        } else {
            EXPECT_EQ(editor.cursor.current, nullptr);
        }
        EXPECT_EQ(editor.notExecuted, step.notExecuted);
    }
    EXPECT_EQ(printed, ""); // nothing in plain mode
}

TEST_F(EditScript, ChangeKeepsTheCursorLineAndChangesTheFirstMatch) {
    run("FS c\n");
    run("CS /C/xyz/\n");
    EXPECT_EQ(texts(editor.lines), (std::vector<std::string>{"A\n", "B\n", "xyz\n"}));
    EXPECT_EQ(lineText(editor.lines, *editor.cursor.current), "xyz\n");
    EXPECT_EQ(lineLength(*editor.cursor.current), 4);
    EXPECT_FALSE(editor.cursor.found);
    run("LL b\n");
    run("CS //\n");
    EXPECT_EQ(editor.notExecuted, 1);
    run("CS /b/Q/\n"); // letter case always counts in CS
    EXPECT_EQ(editor.notExecuted, 2);
    run("CS B\n"); // the delimiter B leaves no s1
    EXPECT_EQ(editor.notExecuted, 3);
    EXPECT_TRUE(editor.cursor.found);
    run("CS xBx\n"); // a letter as delimiter: s1 is B, s2 absent
    EXPECT_EQ(texts(editor.lines), (std::vector<std::string>{"A\n", "\n", "xyz\n"}));
    run("LL a\n");
    run("LR aBcB\n");
    run("FS cb\n");
    run("CS /B/Z/\n"); // the first B, before the place FS matched
    EXPECT_EQ(texts(editor.lines), (std::vector<std::string>{"aZcB\n", "\n", "xyz\n"}));
    EXPECT_EQ(listFault(editor.lines), "");
}

TEST_F(EditScript, FullCountIsNoRoomForANode) {
    run("LL a\n");
    const int count = editor.lines.count;
    // Only the number is raised, after the find has run with the true one; the list still has its
    // three nodes.
    editor.lines.count = INT_MAX;
    try {
        run("LIA x\n");
        // Reached only when the insertion did not end the run by throwing.
        ADD_FAILURE() << "LIA went on";
    } catch (const ExitNow& exit) {
        EXPECT_EQ(exit.code, ExitCode::NoNodeMemory);
    }
    // The true count has to be back before the list is checked and cleared.
    editor.lines.count = count;
    EXPECT_EQ(printed, "\nOut of memory during update.\n");
    EXPECT_EQ(listFault(editor.lines), "");
}

struct MemoryCase {
    std::string update;
    bool chunkFull;    // the source fills the first node chunk, so a new line needs another
    bool asksForANode; // some request of the commands is for a node's memory
};

// Every request of the run is refused in turn; those of the commands (not of
// loading, which reports a line) must end the run with the exit code of the
// kind of block refused and leave the source as it was.
TEST(EditCommandsMemory, RunEndsAndSourceStaysWhenMemoryRunsOut) {
    const std::vector<MemoryCase> cases = {
        {"LL b\nLIB x\n", false, false},
        {"LL b\nLIA x\n", false, false},
        {"LL b\nLIB x\n", true, true},
        {"LL b\nLIA x\n", true, true},
        {"LL b\nLR x\n", false, false},
        {"LL b\nLR xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", false, false},
        {"LL b\nLIA y\nLR x\n", false, false},
        {"LL b\nCS /B/xyz/\n", false, false},
    };
    // The first chunk holds the nodes numbered 1 to 255.
    std::string filling;
    for (int i = 0; i < 253; i++) {
        filling += "A\r\n";
    }
    const std::string banner = std::string(VLN_NOTES.banner) + MAKERS_NOTICE_LINE;
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.update + (c.chunkFull ? " after a full chunk" : ""));
        const std::string source = (c.chunkFull ? filling : "A\r\n") + "B\r\nC\r\n";
        ScratchFolder folder;
        writeFile(folder / "config.sys", source);
        writeFile(folder / "update.upd", c.update);
        const std::string sourceName = folder / "config.sys";
        const std::string updateName = folder / "update.upd";
        const char* args[] = {sourceName.c_str(), updateName.c_str()};
        bool refusedText = false;
        bool refusedNode = false;
        for (long k = 1;; k++) {
            MemoryFaults faults{.failAt = k};
            Host host;
            host.heap.calls = plannedMemoryCalls(faults);
            std::string printed;
            captureOutput(host.console, printed);
            const ExitCode code = runVln(host, args);
            if (!faults.failedKind) {
                EXPECT_EQ(code, ExitCode::Normal);
                break;
            }
            EXPECT_EQ(readFile(sourceName), source) << "request " << k;
            EXPECT_EQ(listFolder(folder.path), "config.sys update.upd") << "request " << k;
            if (printed.find("Out of memory at line") != std::string::npos) {
                continue; // loading the source
            }
            const bool node = faults.failedKind == BlockKind::Node;
            (node ? refusedNode : refusedText) = true;
            EXPECT_EQ(code, node ? ExitCode::NoNodeMemory : ExitCode::NoTextMemory)
                << "request " << k;
            EXPECT_EQ(printed, banner + "\nOut of memory during update.\n") << "request " << k;
        }
        EXPECT_TRUE(refusedText);
        EXPECT_EQ(refusedNode, c.asksForANode);
    }
}

} // namespace
