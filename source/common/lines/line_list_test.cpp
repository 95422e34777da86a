// The line store: building, linking, unlinking, loading and writing lists.
#include "lines/line_list.h"
#include "text/line_file.h"

#include "base/exit_code.h"
#include "console_capture.h"
#include "list_check.h"
#include "memory_faults.h"
#include "memory_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks every invariant of the list and gives its texts in order.
std::vector<std::string> checkedTexts(const LineList& list) {
    EXPECT_EQ(listFault(list), "");
    std::vector<std::string> texts;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        texts.emplace_back(lineText(list, *node));
    }
    return texts;
}

// Whatever the console is given lands in the caller's string. Each test declares that string
// before the host, so it is destroyed after it.
Host quietHost(std::string& output) {
    Host host;
    captureOutput(host.console, output);
    return host;
}

TEST(LineList, AppendLinkAndRemoveKeepTheList) {
    std::string output;
    Host host = quietHost(output);
    LineList list;
    EXPECT_TRUE(checkedTexts(list).empty());
    appendLine(host, list, "b\n");
    appendLine(host, list, std::string_view("n\0l\n", 4));
    EXPECT_EQ(checkedTexts(list), (std::vector<std::string>{"b\n", std::string("n\0l\n", 4)}));

    LineNode* first = allocateNode(host.heap, list);
    std::memcpy(allocateText(host.heap, list, *first, 2), "a\n", 2);
    linkBefore(list, list.head, first);
    LineNode* last = allocateNode(host.heap, list);
    std::memcpy(allocateText(host.heap, list, *last, 1), "z", 1);
    linkAfter(list, list.tail, last);
    EXPECT_EQ(checkedTexts(list),
              (std::vector<std::string>{"a\n", "b\n", std::string("n\0l\n", 4), "z"}));

    removeLine(list, nextLine(list, *list.head));
    removeLine(list, list.head);
    removeLine(list, list.tail);
    EXPECT_EQ(checkedTexts(list), (std::vector<std::string>{std::string("n\0l\n", 4)}));
    removeLine(list, list.head);
    EXPECT_TRUE(checkedTexts(list).empty());
    EXPECT_EQ(list.head, nullptr);
    EXPECT_TRUE(output.empty());
}

// The texts are as stored, with LF ends, while writtenBack holds the bytes of the output file,
// with CR LF ends.
struct LoadCase {
    std::string bytes;
    bool addMissingNewline;
    std::vector<std::string> texts;
    std::string writtenBack;
};

// Loading and writing through the list, with the echo and the completed
// last line; the line format itself is text_file_test's.
TEST(LineList, LoadsAndWritesFilesAsTheProgramsDo) {
    const std::string exact(2047, 'x');
    const LoadCase cases[] = {
        {"\x1A", true, {}, ""},
        {"A\nB", false, {"A\n", "B"}, "A\r\nB"},
        {"A\nB", true, {"A\n", "B\n"}, "A\r\nB\r\n"},
        {exact + "\r\n", true, {exact + "\n", "\n"}, exact + "\r\n\r\n"},
    };
    for (const LoadCase& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "in", c.bytes);
        std::string output;
        Host host = quietHost(output);
        int fd = fileOpenRead(host.files, (folder / "in").c_str()).fd;
        TextReader reader;
        startReader(reader, host.files, fd);
        LineList list;
        loadLines(host, list, reader, c.addMissingNewline);
        close(fd);
        EXPECT_EQ(checkedTexts(list), c.texts);

        int out = fileOpenWrite(host.files, (folder / "out").c_str(), true).fd;
        TextWriter writer;
        startWriter(writer, host.files, out);
        writeLines(host, list, writer, true);
        EXPECT_TRUE(flushWriter(writer).ok());
        close(out);
        EXPECT_EQ(readFile(folder / "out"), c.writtenBack);
        std::string echoed;
        for (const std::string& text : c.texts) {
            echoed += text;
        }
        EXPECT_EQ(output, echoed) << "the echo shows every text as stored";
    }
}

// Every request made while two lines are appended is refused in turn: the
// message names the line being stored and the exit code the kind of block.
TEST(LineList, OutOfMemoryNamesTheLineAndTheKindOfBlock) {
    const std::string texts[] = {"first\n", "second\n"};
    std::set<std::pair<int, ExitCode>> seen;
    for (long k = 1;; k++) {
        std::string output;
        MemoryFaults faults{.failAt = k};
        Host host = quietHost(output);
        host.heap.calls = plannedMemoryCalls(faults);
        LineList list;
        try {
            appendLine(host, list, texts[0]);
            appendLine(host, list, texts[1]);
            EXPECT_FALSE(faults.failedKind) << "request " << k;
            break;
        } catch (const ExitNow& exit) {
            ASSERT_TRUE(faults.failedKind) << "request " << k;
            const int line = list.count;
            ASSERT_LT(line, 2);
            EXPECT_EQ(exit.code, faults.failedKind == BlockKind::Node ? ExitCode::NoNodeMemory
                                                                      : ExitCode::NoTextMemory)
                << "request " << k;
            EXPECT_EQ(output,
                      "\nOut of memory at line " + std::to_string(line) + "\n->" + texts[line])
                << "request " << k;
            EXPECT_EQ(checkedTexts(list).size(), static_cast<std::size_t>(line));
            seen.emplace(line, exit.code);
        }
    }
    // The first line needs a node and a text; the second at least a text.
    EXPECT_TRUE(seen.count({0, ExitCode::NoNodeMemory}) &&
                seen.count({0, ExitCode::NoTextMemory}) && seen.count({1, ExitCode::NoTextMemory}));
}

} // namespace

// Telling an unchanged output from what was loaded, without reading the file
// again: only for a file whose bytes are its text with the asked line ends,
// and only while it stands as it was loaded. Edits that come to the same
// bytes again, in any place, still count as none.
TEST(LineList, TellsAnUnchangedOutputFromWhatWasLoaded) {
    const std::string ys(LINE_PIECE_LIMIT, 'y');
    enum Edit {
        NONE,
        SAME_TEXT,
        OTHER_TEXT,
        DROP_LAST,
        TOUCH_FILE,
        BEFORE_FIRST,
        INSERTED_AND_REMOVED,
        REMOVED_AND_INSERTED,
        LAST_SAME_TEXT,
        APPENDED
    };
    const struct {
        std::string bytes;
        bool lineFeedOnly;
        Edit edit;
        Sameness expected;
        bool completed = false; // loaded as tsy loads its log
    } cases[] = {
        {"A\r\nB\r\nC", false, NONE, Sameness::Same},
        {"A\r\nB\r\nC", false, SAME_TEXT, Sameness::Same},
        {"A\r\nB\r\nC", false, OTHER_TEXT, Sameness::Differs},
        {"A\r\nB\r\nC", false, DROP_LAST, Sameness::Differs},
        {"A\r\nB\r\nC", false, TOUCH_FILE, Sameness::Unknown},
        {"A\r\nB\r\nC", true, NONE, Sameness::Unknown},
        {"A\nB\nC", true, NONE, Sameness::Same},
        {"A\nB\nC", false, NONE, Sameness::Unknown},
        {"A\r\nB\r\n\x1A", false, NONE, Sameness::Unknown},
        {"A\rB\r\r\nC\r", false, NONE, Sameness::Same},
        {"A\r\nB\r\nC", false, BEFORE_FIRST, Sameness::Differs},
        {"A\r\nB\r\nC", false, INSERTED_AND_REMOVED, Sameness::Same},
        {"A\r\nB\r\nC", false, REMOVED_AND_INSERTED, Sameness::Same},
        {"A\r\nB\r\nC", false, LAST_SAME_TEXT, Sameness::Same},
        {"A\r\nB\r\nC", false, APPENDED, Sameness::Differs},
        // Completed, a line of 2047 characters is that line and an empty
        // one, a longer one its pieces: neither is the file as it was.
        {ys + "\r\n", false, NONE, Sameness::Differs, true},
        {ys + "zz\r\n", false, NONE, Sameness::Differs, true},
        {"A\r\n" + ys + "zz\r\nB\r\n", false, NONE, Sameness::Differs, true},
        {"A\r\nB\r\n", false, NONE, Sameness::Same, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " edit " + std::to_string(c.edit));
        ScratchFolder folder;
        const std::string name = folder / "in";
        writeFile(name, c.bytes);
        std::string output;
        Host host = quietHost(output);
        const int fd = fileOpenRead(host.files, name.c_str()).fd;
        TextReader reader;
        startReader(reader, host.files, fd);
        LineList list;
        loadLines(host, list, reader, c.completed);
        LineNode* second = nextLine(list, *list.head);
        const auto newLine = [&](const char* text) {
            LineNode* node = allocateNode(host.heap, list);
            std::memcpy(allocateText(host.heap, list, *node, std::strlen(text)), text,
                        std::strlen(text));
            return node;
        };
        if (c.edit == BEFORE_FIRST) {
            linkBefore(list, list.head, newLine("A\n"));
        } else if (c.edit == INSERTED_AND_REMOVED) {
            LineNode* node = newLine("X\n");
            linkAfter(list, list.head, node);
            removeLine(list, node);
        } else if (c.edit == REMOVED_AND_INSERTED) {
            removeLine(list, second);
            linkAfter(list, list.head, newLine("B\n"));
        } else if (c.edit == LAST_SAME_TEXT) {
            resizeText(host.heap, list, *list.tail, 1)[0] = 'C';
        } else if (c.edit == APPENDED) {
            appendLine(host, list, "D\n");
        } else if (c.edit == SAME_TEXT || c.edit == OTHER_TEXT) {
            char* text = resizeText(host.heap, list, *second, 2);
            text[0] = c.edit == SAME_TEXT ? 'B' : 'b';
        } else if (c.edit == DROP_LAST) {
            removeLine(list, list.tail);
        } else if (c.edit == TOUCH_FILE) {
            writeFile(name, c.bytes + "D"); // another run's change since the load
        }
        EXPECT_EQ(sameAsLoaded(list, fileInfoOf(SYSTEM_FILE_CALLS, fd), c.lineFeedOnly),
                  c.expected);
        EXPECT_EQ(listFault(list), "");
        close(fd);
    }
}

// The count of first lines still as loaded, which the check for an unchanged
// output starts behind, against a change of every kind: a text changed (by
// an edit, or by completing a piece as it is loaded) or a line linked or
// removed counts from that line on; what comes after the last loaded line
// leaves them all.
TEST(LineList, CountsItsLinesAsLoadedThroughEveryChange) {
    enum Change {
        NONE,
        TEXT_OF_FIRST,
        TEXT_OF_THIRD,
        TEXT_OF_LAST,
        BEFORE_THIRD,
        AFTER_SECOND,
        AFTER_LAST,
        REMOVE_SECOND,
        REMOVE_LAST,
        APPEND,
        TEXT_OF_ONE_APPENDED
    };
    const std::string abcd = "A\r\nB\r\nC\r\nD\r\n";
    const std::string ys(LINE_PIECE_LIMIT, 'y');
    const struct {
        std::string bytes;
        bool completed; // loaded as tsy loads its log
        Change change;
        int intact;
    } cases[] = {
        {abcd, false, NONE, 4},
        {abcd, false, TEXT_OF_FIRST, 0},
        {abcd, false, TEXT_OF_THIRD, 2},
        {abcd, false, TEXT_OF_LAST, 3},
        {abcd, false, BEFORE_THIRD, 2},
        {abcd, false, AFTER_SECOND, 2},
        {abcd, false, AFTER_LAST, 4},
        {abcd, false, REMOVE_SECOND, 1},
        {abcd, false, REMOVE_LAST, 3},
        {abcd, false, APPEND, 4},
        {abcd, false, TEXT_OF_ONE_APPENDED, 4},
        {abcd, true, NONE, 4},
        {"A\r\nB", true, NONE, 1},
        {"A\r\n" + ys + "\r\nC\r\n", true, NONE, 1},
        {"A\r\n" + ys + "zz\r\nC\r\n", true, NONE, 1},
        {"A\r\n" + ys + "\r\nC\r\n", false, NONE, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, change " + std::to_string(c.change) +
                     (c.completed ? ", completed" : ""));
        std::string output;
        Host host = quietHost(output);
        const int fd = memoryFile(c.bytes);
        TextReader reader;
        startReader(reader, host.files, fd);
        LineList list;
        loadLines(host, list, reader, c.completed);
        close(fd);
        const auto at = [&](int place) { return nodeAt(list, static_cast<LineId>(place) + 1); };
        const auto newLine = [&] {
            LineNode* node = allocateNode(host.heap, list);
            std::memcpy(allocateText(host.heap, list, *node, 2), "X\n", 2);
            return node;
        };
        const auto retext = [&](LineNode* node) { resizeText(host.heap, list, *node, 2)[0] = 'x'; };
        switch (c.change) {
        case NONE:
            break;
        case TEXT_OF_FIRST:
            retext(at(0));
            break;
        case TEXT_OF_THIRD:
            retext(at(2));
            break;
        case TEXT_OF_LAST:
            retext(at(3));
            break;
        case BEFORE_THIRD:
            linkBefore(list, at(2), newLine());
            break;
        case AFTER_SECOND:
            linkAfter(list, at(1), newLine());
            break;
        case AFTER_LAST:
            linkAfter(list, at(3), newLine());
            break;
        case REMOVE_SECOND:
            removeLine(list, at(1));
            break;
        case REMOVE_LAST:
            removeLine(list, at(3));
            break;
        case APPEND:
            appendLine(host, list, "E\n");
            break;
        case TEXT_OF_ONE_APPENDED:
            appendLine(host, list, "E\n");
            retext(list.tail);
            break;
        }
        EXPECT_EQ(list.intactLines, c.intact);
        EXPECT_EQ(listFault(list), "");
    }
}

// After edits anywhere (on the first line, in the middle, at the end, none),
// the list is written as its texts in order, CR LF for each LF: the first
// lines still as loaded go out as one run, the rest as runs of what lies side
// by side.
TEST(LineList, WritesItsTextsInOrderAfterEditsAnywhere) {
    std::string bytes;
    for (int i = 0; i < 3000; i++) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    for (const int at : {-1, 0, 1, 1500, 2998, 2999}) {
        for (int kind = 0; kind < 3; kind++) {
            SCOPED_TRACE("edit " + std::to_string(kind) + " at " + std::to_string(at));
            std::string output;
            Host host = quietHost(output);
            const int fd = memoryFile(bytes);
            TextReader reader;
            startReader(reader, host.files, fd);
            LineList list;
            loadLines(host, list, reader, false);
            close(fd);
            LineNode* line = at < 0 ? nullptr : nodeAt(list, static_cast<LineId>(at + 1));
            if (line != nullptr && kind == 0) {
                std::memcpy(resizeText(host.heap, list, *line, 4), "new\n", 4);
            } else if (line != nullptr && kind == 1) {
                LineNode* added = allocateNode(host.heap, list);
                std::memcpy(allocateText(host.heap, list, *added, 6), "added\n", 6);
                linkBefore(list, line, added);
            } else if (line != nullptr) {
                removeLine(list, line);
            }
            std::string expected;
            for (const std::string& text : checkedTexts(list)) {
                for (const char c : text) {
                    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
                }
            }
            ScratchFolder folder;
            const int out = fileOpenWrite(host.files, (folder / "out").c_str(), true).fd;
            TextWriter writer;
            startWriter(writer, host.files, out);
            writeLines(host, list, writer, false);
            EXPECT_TRUE(flushWriter(writer).ok());
            close(out);
            EXPECT_TRUE(readFile(folder / "out") == expected);
        }
    }
}
