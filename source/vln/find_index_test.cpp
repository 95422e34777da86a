// Finds through the index against plain scans from the head, on random
// files and random update files full of edits: every message (line numbers
// and columns included), every count and the resulting list must agree.
#include "find_index.h"

#include "console_capture.h"
#include "editor.h"
#include "memory_file.h"
#include "test_files.h"
#include "text/line_file.h"
#include "update_batch.h"
#include "update_commands.h"
#include "update_dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <unistd.h>

namespace {

// Few words, in both letter cases, with bytes beyond ASCII and a NUL, so
// that most arguments match many lines and the first match moves as lines
// change.
const std::string WORDS[] = {
    "set", "SET", "Path", "dos", "DEVICE=", "himem", "x", "\xE1", "\xC1", std::string("n\0l", 3)};

// Now and then a line of some thousand words, which loads as pieces.
std::string randomLine(std::mt19937& random) {
    std::string line;
    const int words = random() % 50 == 0 ? 1000 : static_cast<int>(random() % 4);
    for (int i = 0; i < words; i++) {
        line += WORDS[random() % std::size(WORDS)];
        line += random() % 3 == 0 ? "" : " ";
    }
    return line;
}

// An LL or FS argument; LL alone when asked, so that whole batches are LL.
std::string findArgument(std::mt19937& random) {
    std::string argument = randomLine(random);
    if (argument.size() > 1 && random() % 2 == 0) {
        argument = argument.substr(random() % argument.size());
    }
    return argument;
}

std::string randomFind(std::mt19937& random, bool lineStartsOnly) {
    const char* keyword = lineStartsOnly || random() % 2 == 0 ? "LL " : "FS ";
    return keyword + findArgument(random);
}

// An argument as any command may take it: none, a change of one word (or a
// blank) to another between delimiters, or a random line.
std::string randomArgument(std::mt19937& random) {
    switch (random() % 4) {
    case 0:
        return "";
    case 1: {
        const std::string from = random() % 2 == 0 ? " " : WORDS[random() % std::size(WORDS)];
        const std::string to = random() % 2 == 0 ? "_" : WORDS[random() % std::size(WORDS)];
        return "/" + from + "/" + to + "/";
    }
    default:
        return randomLine(random);
    }
}

// A third finds, the rest any row of the command table with any argument,
// and now and then a run of LIA long enough to use up the ranks between two
// lines. Every command of the table is drawn, so a new one is tested here as
// soon as it is in the table.
std::string randomUpdate(std::mt19937& random, int commands, bool lineStartsOnly) {
    const std::span<const UpdateCommand> table = updateCommands();
    std::string update;
    for (int i = 0; i < commands; i++) {
        const unsigned pick = random() % 30;
        if (pick < 10) {
            update += randomFind(random, lineStartsOnly);
        } else if (pick < 13) {
            for (int j = 0; j < 40; j++) {
                update += "LIA " + randomLine(random) + "\n";
            }
            update += "LD";
        } else {
            const UpdateCommand& command = table[random() % table.size()];
            const bool find = isFind(command.kind);
            const std::string argument = find ? findArgument(random) : randomArgument(random);
            update += std::string(find && lineStartsOnly ? "LL" : command.keyword);
            update += argument.empty() ? "" : " " + argument;
        }
        update += "\n";
    }
    return update;
}

struct EditRun {
    Host host;
    std::string printed;
    Editor editor;
    EditRun(const std::string& source, bool caseSensitive, bool plain) {
        captureOutput(host.console, printed);
        editor.host = &host;
        editor.detail = true;
        editor.caseSensitive = caseSensitive;
        editor.finds.off = plain;
        // Loaded as the program loads a file, so that the lines are views
        // of one block and the index takes their numbers for load places.
        auto reader = std::make_unique<TextReader>();
        const int fd = memoryFile(source);
        startReader(*reader, host.files, fd);
        loadLines(host, editor.lines, *reader, false);
        close(fd);
    }
    std::string texts() const {
        std::string all;
        for (const LineNode* node = editor.lines.head; node != nullptr;
             node = nextLine(editor.lines, *node)) {
            all += lineText(editor.lines, *node);
        }
        return all;
    }
};

// Runs the update file through the batched loop, or line by line as the
// loop would, echo included (then no find is prepared ahead).
void runUpdate(EditRun& run, const std::string& name, bool batched) {
    int fd = fileOpenRead(run.host.files, name.c_str()).fd;
    ASSERT_GE(fd, 0);
    TextReader reader;
    startReader(reader, run.host.files, fd);
    if (batched) {
        runUpdateLines(run.editor, reader);
    } else {
        LineBuffer& line = run.editor.commandLine;
        LongLine longLine;
        while (readLine(reader, line)) {
            const UpdatePiece piece = parsePiece(longLine, reader, line);
            consoleWrite(run.host.console,
                         std::string_view(line.text, static_cast<std::size_t>(line.length)));
            runUpdatePiece(run.editor, piece);
        }
    }
    fileClose(run.host.files, fd);
}

TEST(FindIndex, AgreesWithPlainScansOnRandomEdits) {
    ScratchFolder folder;
    const std::string name = folder / "update.upd";
    std::mt19937 random(1999);
    int found = 0, deepFinds = 0;
    for (int round = 0; round < 300; round++) {
        // Every 50th file is some hundred kilobytes, so that a find looks
        // there as in a large file.
        std::string source;
        const int lines = round % 50 == 0 ? 20000 : 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < lines; i++) {
            source += randomLine(random) + "\n";
        }
        // Every other round finds by LL alone, with few enough arguments for the
        // hashed pass of line starts to take the batch.
        const bool lineStartsOnly = round % 2 == 1;
        // Now and then a long update file, whose later batches look for
        // their finds in a file edited since the load.
        const int commands = round % 25 == 6 ? 6000 : lineStartsOnly ? 24 : 120;
        writeFile(name, randomUpdate(random, commands, lineStartsOnly));
        const bool caseSensitive = round % 3 == 0;
        EditRun plain(source, caseSensitive, true), batched(source, caseSensitive, false),
            stepped(source, caseSensitive, false);
        runUpdate(plain, name, false);
        runUpdate(batched, name, true);
        runUpdate(stepped, name, false);
        ASSERT_EQ(batched.printed, plain.printed) << "round " << round;
        ASSERT_EQ(stepped.printed, plain.printed) << "round " << round;
        ASSERT_EQ(batched.texts(), plain.texts()) << "round " << round;
        ASSERT_EQ(batched.editor.notExecuted, plain.editor.notExecuted);
        ASSERT_FALSE(batched.editor.finds.off);
        found += batched.editor.cursor.found ? 1 : 0;
        deepFinds += batched.editor.cursor.lineIndex > 20 ? 1 : 0;
    }
    // The rounds end in many states, found lines far down among them.
    EXPECT_GT(found, 30);
    EXPECT_GT(deepFinds, 30);
}

} // namespace

namespace {

// Tens of thousands of lines inserted one behind the other use up the ranks
// between two loaded lines, and lines inserted into the middle of such a run
// use up the ranks the run was dealt; found lines and their numbers must
// stay those of the plain scan throughout.
TEST(FindIndex, LongRunsOfInsertedLinesKeepTheirOrder) {
    ScratchFolder folder;
    const std::string name = folder / "update.upd";
    std::string update = "LL b\n";
    for (int i = 0; i < 70000; i++) {
        update += "LIA x" + std::to_string(i) + "\n";
    }
    update += "LL c\n";
    for (int i = 0; i < 70000; i++) {
        update += "LIB z" + std::to_string(i) + "\n";
    }
    update += "LL x100\n";
    for (int i = 0; i < 40; i++) {
        update += "LIB m" + std::to_string(i) + "\n";
    }
    for (const char* find : {"FS x69999", "FS x35000", "LL z69999", "LL m39", "FS m0", "LL c",
                             "LL x99", "FS x100", "FS d"}) {
        update += std::string(find) + "\n";
    }
    writeFile(name, update);
    const std::string source = "a\nb\nc\nd\n";
    EditRun plain(source, false, true), indexed(source, false, false);
    runUpdate(plain, name, false);
    runUpdate(indexed, name, true);
    EXPECT_TRUE(indexed.printed == plain.printed);
    EXPECT_EQ(indexed.texts(), plain.texts());
    EXPECT_EQ(indexed.editor.notExecuted, 0);
    EXPECT_FALSE(indexed.editor.finds.off);
}

} // namespace

namespace {

// A keyed file and many finds of its keys, each of one length, so that a
// batch is looked for in the key table's pass, among them keys changed,
// deleted or inserted by earlier edits, and keys that stand nowhere.
std::string keyedFind(std::mt19937& random) {
    char key[8];
    std::snprintf(key, sizeof key, "%04u", static_cast<unsigned>(random() % 2200));
    switch (random() % 4) {
    case 0:
        return std::string("LL set item_") + key + "=";
    case 1:
        return std::string("FS value_") + key + ";";
    case 2:
        return std::string("FS ITEM_") + key + "=C";
    default:
        return std::string("FS ") + key + ";;";
    }
}

TEST(FindIndex, AgreesWithPlainScansOnAKeyedFile) {
    ScratchFolder folder;
    const std::string name = folder / "update.upd";
    std::mt19937 random(2027);
    std::string source;
    for (int i = 0; i < 2000; i++) {
        // The keys stand at every column modulo eight.
        char line[64];
        std::snprintf(line, sizeof line, "SET ITEM_%04d=C:\\%.*s\\VALUE_%04d;;", i, i % 8,
                      "TOOLSBIN", i);
        source += std::string(line) + (i % 2 == 0 ? "\r\n" : "\n");
    }
    static const char* const EDITS[] = {"CS /VALUE/value/",    "CS /;;/;/",
                                        "LR ITEM_7777=C",      "LIA FS VALUE_0042;;",
                                        "LIB SET ITEM_0010=X", "LD"};
    std::string update;
    for (int i = 0; i < 3000; i++) {
        update += keyedFind(random) + "\n" + EDITS[random() % std::size(EDITS)] + "\n";
    }
    writeFile(name, update);
    for (const bool caseSensitive : {false, true}) {
        EditRun plain(source, caseSensitive, true), batched(source, caseSensitive, false);
        runUpdate(plain, name, false);
        runUpdate(batched, name, true);
        ASSERT_EQ(batched.printed, plain.printed);
        ASSERT_EQ(batched.texts(), plain.texts());
        EXPECT_EQ(batched.editor.notExecuted, plain.editor.notExecuted);
        EXPECT_FALSE(batched.editor.finds.off);
    }
}

} // namespace

namespace {

// Lines inserted one after another right behind the same line halve the
// ranks between them until they are dealt out afresh, while finds file them
// and later edits change or delete the filed ones: a line deleted or
// changed since it was filed must never be found, nor throw the order of
// the lines filed beside it out when the ranks are dealt anew.
TEST(FindIndex, LinesFiledThenDeletedOrChangedAreNeverFound) {
    ScratchFolder folder;
    const std::string name = folder / "update.upd";
    std::string update;
    for (int i = 0; i < 200; i++) {
        update += "LL a\nLIA q" + std::to_string(i) + "\nFS q\n";
        update += i % 3 == 0 ? "LD\n" : i % 3 == 1 ? "CS /q/z/\n" : "";
        update += i % 7 == 0 ? "FS z\nLD\n" : "";
        update += "FS q" + std::to_string(i / 2) + "\nFS z\n";
    }
    update += "FS q\nFS z\nFS q1\n";
    writeFile(name, update);
    const std::string source = "a\nb\nc\n";
    for (const bool caseSensitive : {false, true}) {
        EditRun plain(source, caseSensitive, true), batched(source, caseSensitive, false),
            stepped(source, caseSensitive, false);
        runUpdate(plain, name, false);
        runUpdate(batched, name, true);
        runUpdate(stepped, name, false);
        ASSERT_TRUE(batched.printed == plain.printed);
        ASSERT_TRUE(stepped.printed == plain.printed);
        EXPECT_EQ(batched.texts(), plain.texts());
        EXPECT_FALSE(batched.editor.finds.off);
    }
}

} // namespace
