// The text-file format: bytes on disk against the pieces read and the bytes
// written back.
#include "text/text_file.h"

#include "file_faults.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ReadOutcome {
    std::vector<std::string> pieces;
    bool failed = false;
    int goesOn = -1; // whether the line of the first piece of 2047 'p' goes on; -1: none read
};

// What the reader is asked besides: after the first piece of 2047 'p',
// whether its line goes on; before the first piece, to pass over a
// byte-order mark.
struct ReadAsk {
    bool goesOn = false;
    bool skipMark = false;
};

ReadOutcome readPieces(const std::string& bytes, const FileCalls& files = SYSTEM_FILE_CALLS,
                       ReadAsk ask = {}) {
    ScratchFolder folder;
    writeFile(folder / "in", bytes);
    int fd = fileOpenRead(files, (folder / "in").c_str()).fd;
    EXPECT_GE(fd, 0);
    TextReader reader;
    startReader(reader, files, fd);
    if (ask.skipMark) {
        skipByteOrderMark(reader);
    }
    LineBuffer buffer;
    ReadOutcome outcome;
    while (readLine(reader, buffer)) {
        EXPECT_LE(buffer.length, LINE_PIECE_LIMIT);
        EXPECT_EQ(buffer.text[buffer.length], '\0');
        outcome.pieces.emplace_back(buffer.text, buffer.length);
        if (ask.goesOn && outcome.goesOn < 0 &&
            outcome.pieces.back() == std::string(LINE_PIECE_LIMIT, 'p')) {
            outcome.goesOn = lineGoesOn(reader) ? 1 : 0;
        }
    }
    EXPECT_FALSE(readLine(reader, buffer)) << "the end must stay the end";
    outcome.failed = !reader.failure.ok();
    close(fd);
    return outcome;
}

std::string writtenBytes(const std::vector<std::string>& texts, bool lineFeedOnly = false) {
    ScratchFolder folder;
    const FileCalls& files = SYSTEM_FILE_CALLS;
    int fd = fileOpenWrite(files, (folder / "out").c_str(), true).fd;
    TextWriter writer;
    startWriter(writer, files, fd, lineFeedOnly);
    for (const std::string& text : texts) {
        writeText(writer, text.data(), text.size());
    }
    EXPECT_TRUE(flushWriter(writer).ok());
    close(fd);
    return readFile(folder / "out");
}

using Pieces = std::vector<std::string>;

struct FormatCase {
    const char* name;
    std::string bytes;
    Pieces pieces;
    std::string writtenBack;
};

TEST(TextFile, ReadsAndWritesTheLineFormat) {
    const std::string z = "\x1A";
    const std::string nul("a\0b\n", 4);
    const FormatCase cases[] = {
        {"empty file", "", {}, ""},
        {"Ctrl-Z first", z + "abc\r\n", {}, ""},
        {"CR LF lines", "A\r\nB\r\n", {"A\n", "B\n"}, "A\r\nB\r\n"},
        {"LF lines", "A\nB\n", {"A\n", "B\n"}, "A\r\nB\r\n"},
        {"last line without end", "A\r\nB", {"A\n", "B"}, "A\r\nB"},
        {"lone CR is a character", "a\rb\r\n", {"a\rb\n"}, "a\rb\r\n"},
        {"CR at the end of the file", "ab\r", {"ab\r"}, "ab\r"},
        {"CR CR LF", "a\r\r\n", {"a\r\n"}, "a\r\r\n"},
        {"LF CR", "a\n\rb", {"a\n", "\rb"}, "a\r\n\rb"},
        {"Ctrl-Z ends the file", "abc" + z + "def\r\n", {"abc"}, "abc"},
        {"CR before Ctrl-Z", "ab\r" + z, {"ab\r"}, "ab\r"},
        {"blank lines", "\r\n\n\r\n", {"\n", "\n", "\n"}, "\r\n\r\n\r\n"},
        {"NUL is a character", nul, {nul}, std::string("a\0b\r\n", 5)},
        {"only CR bytes", "\r\r\r", {"\r\r\r"}, "\r\r\r"},
    };
    for (const FormatCase& c : cases) {
        ReadOutcome read = readPieces(c.bytes);
        EXPECT_EQ(read.pieces, c.pieces) << c.name;
        EXPECT_FALSE(read.failed) << c.name;
        EXPECT_EQ(writtenBytes(read.pieces), c.writtenBack) << c.name;
        // With Unix line ends the pieces go out exactly as they were read.
        std::string joined;
        for (const std::string& piece : read.pieces) {
            joined += piece;
        }
        EXPECT_EQ(writtenBytes(read.pieces, true), joined) << c.name << ", line feeds only";
    }
}

TEST(TextFile, LongLinesArriveInPiecesOf2047) {
    const std::string exact(2047, 'x');
    EXPECT_EQ(readPieces(exact + "\r\n").pieces, (Pieces{exact, "\n"}));
    EXPECT_EQ(readPieces(std::string(2046, 'x') + "\r\n").pieces,
              (Pieces{std::string(2046, 'x') + "\n"}));

    std::string line;
    for (int i = 0; i < 5000; i++) {
        line += static_cast<char>('a' + i % 26);
    }
    Pieces pieces = readPieces(line + "\r\n").pieces;
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], line.substr(0, 2047));
    EXPECT_EQ(pieces[1], line.substr(2047, 2047));
    EXPECT_EQ(pieces[2], line.substr(4094) + "\n");
    EXPECT_EQ(writtenBytes(pieces), line + "\r\n") << "pieces written back make the line again";
}

// The pieces of a file whose lines are all shorter than 2047 bytes, written
// out plainly: each line with its LF, a CR just before the LF dropped.
Pieces shortLinePieces(const std::string& bytes) {
    Pieces pieces;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
        std::string piece = bytes.substr(start, end - start);
        if (piece.ends_with("\r\n")) {
            piece.erase(piece.size() - 2, 1);
        }
        pieces.push_back(piece);
        start = end;
    }
    return pieces;
}

// The reader takes the file in blocks of TEXT_BLOCK_SIZE bytes; what it
// delivers must not depend on where a block ends.
TEST(TextFile, BlockBoundariesDoNotChangeThePieces) {
    const std::size_t edge = TEXT_BLOCK_SIZE;
    for (std::size_t crAt : {edge - 2, edge - 1, edge, 2 * edge - 1}) {
        std::string filler;
        while (filler.size() + 1 < crAt) {
            filler += std::string(98, 'f') + "\r\n";
        }
        filler.resize(crAt, 'g');
        ReadOutcome pair = readPieces(filler + "\r\nnext\r\n");
        ASSERT_GE(pair.pieces.size(), 2u);
        EXPECT_EQ(pair.pieces[pair.pieces.size() - 2].back(), '\n') << "CR LF at " << crAt;
        EXPECT_EQ(pair.pieces.back(), "next\n") << "CR LF at " << crAt;
        EXPECT_TRUE(writtenBytes(pair.pieces) == filler + "\r\nnext\r\n") << "CR LF at " << crAt;

        EXPECT_TRUE(pair.pieces == shortLinePieces(filler + "\r\nnext\r\n")) << "CR LF at " << crAt;

        ReadOutcome lone = readPieces(filler + "\rnext\r\n");
        EXPECT_TRUE(lone.pieces == shortLinePieces(filler + "\rnext\r\n")) << "lone CR at " << crAt;
        EXPECT_EQ(lone.pieces.back().substr(lone.pieces.back().size() - 6), "\rnext\n")
            << "lone CR at " << crAt;
        EXPECT_TRUE(writtenBytes(lone.pieces) == filler + "\rnext\r\n") << "lone CR at " << crAt;
    }
}

TEST(TextFile, AHundredThousandLinesComeBackByteForByte) {
    std::string bytes;
    for (int i = 0; i < 100000; i++) {
        bytes += "line " + std::to_string(i) + (i % 7 == 0 ? "\r" : "") + "\r\n";
    }
    ReadOutcome read = readPieces(bytes);
    ASSERT_EQ(read.pieces.size(), 100000u);
    EXPECT_EQ(read.pieces[7], "line 7\r\n");
    EXPECT_TRUE(writtenBytes(read.pieces) == bytes);
}

TEST(TextFile, AReadErrorIsNotTheEndOfTheFile) {
    FileFaults faults;
    faults.failKinds = CALL_READ;
    faults.failAt = 2; // the second block
    std::string bytes;
    while (bytes.size() < TEXT_BLOCK_SIZE + 100) {
        bytes += "0123456789\r\n";
    }
    ReadOutcome read = readPieces(bytes, faultyFileCalls(faults));
    EXPECT_TRUE(read.failed);
    EXPECT_LT(read.pieces.size(), bytes.size() / 12);
}

TEST(TextFile, AWriteErrorIsRemembered) {
    for (const bool lineFeedOnly : {false, true}) {
        FileFaults faults;
        faults.failKinds = CALL_WRITE;
        faults.failAt = 1;
        const FileCalls files = faultyFileCalls(faults);
        ScratchFolder folder;
        int fd = fileOpenWrite(files, (folder / "out").c_str(), true).fd;
        TextWriter writer;
        startWriter(writer, files, fd, lineFeedOnly);
        std::string big(TEXT_BLOCK_SIZE * 2, 'x');
        writeText(writer, big.data(), big.size());
        writeText(writer, "tail\n", 5);
        const FileResult flushed = flushWriter(writer);
        EXPECT_EQ(flushed.call, FileCall::Write) << lineFeedOnly;
        EXPECT_EQ(flushed.error, EIO) << lineFeedOnly;
        close(fd);
    }
}

// A long run of lines, written with LF line ends, goes out as it is; one
// before and one after it keep their places.
TEST(TextFile, ALongRunWithLineFeedsComesOutWhole) {
    std::string run, withCrLf;
    while (run.size() < 3 * TEXT_BLOCK_SIZE) {
        const std::string line = "line " + std::to_string(run.size());
        run += line + "\n";
        withCrLf += line + "\r\n";
    }
    EXPECT_TRUE(writtenBytes({"first\n", run, "last"}, true) == "first\n" + run + "last");
    EXPECT_TRUE(writtenBytes({run}, false) == withCrLf);
}

// Runs of lines of every length around the sixteen and the 64 bytes the
// writer looks at in one step, empty lines, and a run that does not end in
// a line feed:
// each LF becomes CR LF wherever it falls, also across the writer's blocks.
TEST(TextFile, EveryLineFeedOfARunBecomesCrLf) {
    const auto crLf = [](const std::string& run) {
        std::string bytes;
        for (const char c : run) {
            bytes += c == '\n' ? "\r\n" : std::string(1, c);
        }
        return bytes;
    };
    for (std::size_t length : {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 62, 63, 64, 65, 79, 80, 130}) {
        std::string run;
        for (int i = 0; run.size() < 2 * TEXT_BLOCK_SIZE + 5; i++) {
            run += std::string(length + i % 3, static_cast<char>('a' + i % 26)) + "\n";
        }
        const std::string unended = run + "tail without an end";
        EXPECT_TRUE(writtenBytes({run}) == crLf(run)) << "lines of " << length;
        // Built by appends: GCC 12's optimizer warns of an overlap in "x" + ...
        std::string expected = "x";
        expected += crLf(unended);
        expected += "\r\n";
        EXPECT_TRUE(writtenBytes({"x", unended, "\n"}) == expected) << "lines of " << length;
    }
}

// The sizes of the writes a writer makes.
FileResult recordedWrite(void* context, int fd, const char* data, std::size_t size) {
    static_cast<std::vector<std::size_t>*>(context)->push_back(size);
    return SYSTEM_FILE_CALLS.writeAll(nullptr, fd, data, size);
}

// Every write but the last is one whole block, whether the CRs go in 64 or
// 16 bytes at a time or byte by byte (texts of a few bytes), so that the
// file is written on the blocks' boundaries; the bytes are those written.
TEST(TextFile, AFileIsWrittenInWholeBlocks) {
    std::string run;
    for (int i = 0; run.size() < 3 * TEXT_BLOCK_SIZE + 100; i++) {
        run += "SET ITEM_" + std::to_string(i) + "=C:\\TOOLS\n";
    }
    std::vector<std::string> texts = {run};
    for (int i = 0; i < 30000; i++) {
        texts.push_back(i % 3 == 0 ? "\n" : "ab\n");
    }
    texts.push_back(run);
    std::string expected;
    for (const std::string& text : texts) {
        for (const char c : text) {
            expected += c == '\n' ? "\r\n" : std::string(1, c);
        }
    }
    std::vector<std::size_t> sizes;
    FileCalls files = SYSTEM_FILE_CALLS;
    files.context = &sizes;
    files.writeAll = recordedWrite;
    ScratchFolder folder;
    const int fd = fileOpenWrite(files, (folder / "out").c_str(), true).fd;
    TextWriter writer;
    startWriter(writer, files, fd, false);
    for (const std::string& text : texts) {
        writeText(writer, text.data(), text.size());
    }
    EXPECT_TRUE(flushWriter(writer));
    close(fd);
    EXPECT_TRUE(readFile(folder / "out") == expected);
    ASSERT_GT(sizes.size(), 2u);
    sizes.pop_back();
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), TEXT_BLOCK_SIZE),
              static_cast<long>(sizes.size()));
}

TEST(TextFile, CompleteLineAddsTheMissingNewline) {
    LineBuffer buffer;
    const std::pair<std::string, std::string> cases[] = {
        {"", "\n"},
        {"abc", "abc\n"},
        {"abc\n", "abc\n"},
        {std::string(2047, 'y'), std::string(2047, 'y') + "\n"}};
    for (const auto& [in, out] : cases) {
        in.copy(buffer.text, in.size());
        buffer.length = static_cast<int>(in.size());
        buffer.text[buffer.length] = '\0';
        completeLine(buffer);
        EXPECT_EQ(std::string(buffer.text, buffer.length), out);
        EXPECT_EQ(buffer.text[buffer.length], '\0');
    }
}

} // namespace

// After a piece of 2047 characters, whether the line goes on: a line end
// alone, the end of the file or a Ctrl-Z make it a line of exactly 2047; a
// lone CR is a character of it. Asking reads ahead without changing what
// is read afterwards, also where a CR is the last byte of a block.
TEST(TextFile, TellsALineLongerThanOnePieceFromOneOf2047) {
    const struct {
        std::string tail;
        bool goesOn;
    } cases[] = {
        {"\r\nnext\r\n", false},
        {"\nnext", false},
        {"", false},
        {"\x1A"
         "more",
         false},
        {"\r", true},
        {"\rx\r\n", true},
        {"x", true},
        {"\r\r\n", true},
    };
    const std::string front(LINE_PIECE_LIMIT, 'p');
    // The byte after the piece is the last byte of the reader's first block.
    std::string filler;
    while (filler.size() + 100 < TEXT_BLOCK_SIZE - 1 - front.size()) {
        filler += std::string(98, 'f') + "\r\n";
    }
    filler += std::string(TEXT_BLOCK_SIZE - 2 - front.size() - filler.size(), 'g') + "\n";
    for (const std::string& before : {std::string(), filler}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.tail) + " after " +
                         std::to_string(before.size()));
            const std::string bytes = before + front + c.tail;
            const ReadOutcome read = readPieces(bytes, SYSTEM_FILE_CALLS, ReadAsk{.goesOn = true});
            EXPECT_EQ(read.goesOn, c.goesOn ? 1 : 0);
            EXPECT_TRUE(read.pieces == readPieces(bytes).pieces);
        }
    }
}

// A reader asked to passes over a byte-order mark that opens the file, and
// only that: one in another place, a second one, or the first bytes of one
// are characters. Unasked, the mark is part of the first line.
TEST(TextFile, AByteOrderMarkOpeningTheFileIsPassedOverWhenAsked) {
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        std::string bytes;
        bool skip;
        Pieces pieces;
    } cases[] = {
        {mark + "ab\r\ncd\r\n", true, {"ab\n", "cd\n"}},
        {mark + "ab\r\n", false, {mark + "ab\n"}},
        {"ab\r\n" + mark + "cd\r\n", true, {"ab\n", mark + "cd\n"}},
        {mark + mark + "x", true, {mark + "x"}},
        {mark, true, {}},
        {mark + "\r\n", true, {"\n"}},
        {"\xEF\xBB", true, {"\xEF\xBB"}},
        {"\xEF\xBBx\n", true, {"\xEF\xBBx\n"}},
    };
    // The same bytes a run is given one byte at a time, as a slow pipe may.
    FileCalls byteByByte = SYSTEM_FILE_CALLS;
    byteByByte.read = [](void* context, int fd, char* buffer, std::size_t size) {
        return SYSTEM_FILE_CALLS.read(context, fd, buffer, size > 0 ? 1 : 0);
    };
    for (const auto& c : cases) {
        for (const FileCalls* files :
             {&SYSTEM_FILE_CALLS, static_cast<const FileCalls*>(&byteByByte)}) {
            SCOPED_TRACE(::testing::PrintToString(c.bytes) + (c.skip ? " skipped" : "") +
                         (files == &byteByByte ? " byte by byte" : ""));
            const ReadOutcome read = readPieces(c.bytes, *files, ReadAsk{.skipMark = c.skip});
            EXPECT_FALSE(read.failed);
            EXPECT_EQ(read.pieces, c.pieces);
        }
    }
}
