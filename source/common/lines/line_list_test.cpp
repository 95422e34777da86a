// The line store: building, linking, unlinking, loading and writing lists.
#include "lines/line_list.h"

#include "console_capture.h"
#include "list_check.h"
#include "run/exit_code.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks every invariant of the list and gives its texts in order.
std::vector<std::string> checkedTexts(const LineList& list) {
    // An empty answer means the list is sound. This is an EXPECT, so after a fault the walk below
    // still runs and the caller's own comparison is reported as well.
    EXPECT_EQ(listFault(list), "");
    std::vector<std::string> texts;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        // Copied by length into a string, so a NUL inside a text survives and the result stays
        // good after later edits of the list.
        texts.emplace_back(lineText(*node));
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
    // The length is given because the literal holds a NUL: made from the bare pointer, the view
    // would stop after "n" and be 1 long instead of 4.
    appendLine(host, list, std::string_view("n\0l\n", 4));
    EXPECT_EQ(checkedTexts(list), (std::vector<std::string>{"b\n", std::string("n\0l\n", 4)}));

    // A new node has neither text nor links, so it gets its text first and is linked after that.
    LineNode* first = allocateNode(host.heap, list);
    ASSERT_TRUE(setText(*first, allocateText(host.heap, "a\n"), 2));
    linkBefore(list, list.head, first);
    LineNode* last = allocateNode(host.heap, list);
    ASSERT_TRUE(setText(*last, allocateText(host.heap, "z"), 1));
    linkAfter(list, list.tail, last);
    // The nodes were numbered as they were made, so in list order the numbers now run 3, 1, 2, 4.
    // The order comes from the links alone.
    EXPECT_EQ(checkedTexts(list),
              (std::vector<std::string>{"a\n", "b\n", std::string("n\0l\n", 4), "z"}));

    // The removals take an inner node ("b"), then the head ("a"), then the tail ("z"). The last
    // one below takes a node that is head and tail at once, which must leave both null.
    removeLine(list, nextLine(list, *list.head));
    removeLine(list, list.head);
    removeLine(list, list.tail);
    EXPECT_EQ(checkedTexts(list), (std::vector<std::string>{std::string("n\0l\n", 4)}));
    removeLine(list, list.head);
    EXPECT_TRUE(checkedTexts(list).empty());
    EXPECT_EQ(list.head, nullptr);
    clearLines(list);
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
    // With its LF such a line is 2048 characters, one more than a piece holds, so it is cut into
    // 2047 x and a lone LF. The first piece then lacks a newline and is completed, which is why
    // one line comes back as two line ends.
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
        int fd = fileOpenRead(host.files, (folder / "in").c_str());
        TextReader reader;
        startReader(reader, host.files, fd);
        LineList list;
        loadLines(host, list, reader, c.addMissingNewline);
        // The list keeps the file's bytes in memory, so the input can be closed before the texts
        // are checked and written.
        close(fd);
        EXPECT_EQ(checkedTexts(list), c.texts);

        int out = fileOpenWrite(host.files, (folder / "out").c_str(), true);
        TextWriter writer;
        startWriter(writer, host.files, out);
        writeLines(host, list, writer, true);
        // Flushed before the file is closed and read back, or bytes the writer still holds would
        // be missing from it.
        EXPECT_TRUE(flushWriter(writer));
        close(out);
        EXPECT_EQ(readFile(folder / "out"), c.writtenBack);
        std::string echoed;
        for (const std::string& text : c.texts) {
            echoed += text;
        }
        EXPECT_EQ(output, echoed) << "the echo shows every text as stored";
        clearLines(list);
    }
}

TEST(LineList, OutOfMemoryNamesTheLineAndTheKindOfBlock) {
    // The first line takes the first node chunk (request 1) and a text (2);
    // the second line only a text (3), since the chunk has room.
    const struct {
        long failAt;
        ExitCode code;
        const char* message;
    } cases[] = {
        {1, ExitCode::NoNodeMemory, "\nOut of memory at line 0\n->first\n"},
        {2, ExitCode::NoTextMemory, "\nOut of memory at line 0\n->first\n"},
        {3, ExitCode::NoTextMemory, "\nOut of memory at line 1\n->second\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        Host host = quietHost(output);
        // Set before the first append, since the requests are counted from 1 and the node chunk is
        // the first.
        host.heap.faults.failAt = c.failAt;
        LineList list;
        try {
            appendLine(host, list, "first\n");
            appendLine(host, list, "second\n");
            ADD_FAILURE() << "no failure at request " << c.failAt;
        } catch (const ExitNow& exit) {
            // The end of the run arrives as an exception that carries the exit code, so the test
            // can go on and look at the list left behind.
            EXPECT_EQ(exit.code, c.code) << "request " << c.failAt;
        }
        EXPECT_EQ(output, c.message);
        // Integer division gives the lines stored before the failure: 0 for requests 1 and 2, and
        // 1 for request 3. A node whose text could not be had is thus not in the list.
        EXPECT_EQ(checkedTexts(list).size(), static_cast<std::size_t>(c.failAt - 1) / 2);
        clearLines(list);
    }
}

} // namespace

// Telling an unchanged output from what was loaded, without reading the file
// again: only for a file whose bytes are its text with the asked line ends,
// and only while it stands as it was loaded. Edits that come to the same
// bytes again, in any place, still count as none.
TEST(LineList, TellsAnUnchangedOutputFromWhatWasLoaded) {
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
        // The line ends asked of the output, not those of the file. Where the two disagree, the
        // answer expected is Unknown rather than Differs.
        bool lineFeedOnly;
        Edit edit;
        Sameness expected;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " edit " + std::to_string(c.edit));
        ScratchFolder folder;
        const std::string name = folder / "in";
        writeFile(name, c.bytes);
        std::string output;
        Host host = quietHost(output);
        const int fd = fileOpenRead(host.files, name.c_str());
        TextReader reader;
        startReader(reader, host.files, fd);
        LineList list;
        loadLines(host, list, reader, false);
        // Taken before any edit; every row loads at least two lines, so it is not null.
        LineNode* second = nextLine(list, *list.head);
        const auto newLine = [&](const char* text) {
            LineNode* node = allocateNode(host.heap, list);
            EXPECT_TRUE(setText(*node, allocateText(host.heap, text), std::strlen(text)));
            return node;
        };
        if (c.edit == BEFORE_FIRST) {
            // The new line repeats the first one's text, so the list still begins with "A" but is
            // one line longer than the file.
            linkBefore(list, list.head, newLine("A\n"));
        } else if (c.edit == INSERTED_AND_REMOVED) {
            LineNode* node = newLine("X\n");
            linkAfter(list, list.head, node);
            removeLine(list, node);
        } else if (c.edit == REMOVED_AND_INSERTED) {
            removeLine(list, second);
            // The new node takes number 4 and a text of its own, yet Same is expected: the bytes
            // decide, not the nodes.
            linkAfter(list, list.head, newLine("B\n"));
        } else if (c.edit == LAST_SAME_TEXT) {
            resizeText(host.heap, list, *list.tail, 1)[0] = 'C';
        } else if (c.edit == APPENDED) {
            appendLine(host, list, "D\n");
        } else if (c.edit == SAME_TEXT || c.edit == OTHER_TEXT) {
            // Two bytes are the letter and its LF. The LF is kept from the old text, so only the
            // letter is written, and "b" differs from "B" at equal length.
            char* text = resizeText(host.heap, list, *second, 2);
            text[0] = c.edit == SAME_TEXT ? 'B' : 'b';
        } else if (c.edit == DROP_LAST) {
            removeLine(list, list.tail);
        } else if (c.edit == TOUCH_FILE) {
            // The added byte changes the file's size too, so the stamp does not differ by time
            // alone.
            writeFile(name, c.bytes + "D"); // another run's change since the load
        }
        // The stamp is taken after the edit through the descriptor the file was loaded from, so
        // that stays open until here.
        EXPECT_EQ(sameAsLoaded(list, fileInfoOf(SYSTEM_FILE_CALLS, fd), c.lineFeedOnly),
                  c.expected);
        EXPECT_EQ(listFault(list), "");
        close(fd);
        clearLines(list);
    }
}
