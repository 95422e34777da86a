// Loading a file into the line store against reading it piece by piece:
// the same pieces on random bytes and the same line ends noted, a pipe that brings more
// than a block, and a lack of memory for the nodes after the first chunk.
#include "text/line_file.h"

#include "console_capture.h"
#include "list_check.h"
#include "memory_faults.h"
#include "memory_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Pieces {
    std::vector<std::string> texts;
};

Pieces readPieces(const std::string& bytes) {
    Host host;
    const int fd = memoryFile(bytes);
    EXPECT_GE(fd, 0);
    auto reader = std::make_unique<TextReader>();
    startReader(*reader, host.files, fd);
    LineBuffer buffer;
    Pieces pieces;
    while (readLine(*reader, buffer)) {
        pieces.texts.emplace_back(buffer.text, static_cast<std::size_t>(buffer.length));
    }
    close(fd);
    return pieces;
}

// Every loaded line is the loaded line of its place, still as loaded.
Pieces loadPieces(Host& host, LineList& list, TextReader& reader) {
    loadLines(host, list, reader, false);
    EXPECT_EQ(listFault(list), "");
    Pieces pieces;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        const int place = static_cast<int>(pieces.texts.size());
        pieces.texts.emplace_back(lineText(list, *node));
        EXPECT_EQ(placeInLoadedFile(list, *node), place);
        EXPECT_EQ(loadedLine(list, place), node);
    }
    return pieces;
}

// The same, from a file of those bytes.
Pieces loadBytes(Host& host, LineList& list, const std::string& bytes) {
    const int fd = memoryFile(bytes);
    EXPECT_GE(fd, 0);
    auto reader = std::make_unique<TextReader>();
    startReader(*reader, host.files, fd);
    Pieces pieces = loadPieces(host, list, *reader);
    close(fd);
    return pieces;
}

// Bytes of few kinds, so that CR LF pairs, lone CRs and LFs, Ctrl-Z, NUL and
// lines of about 2047 characters all meet.
std::string randomBytes(std::mt19937& random) {
    static const char KINDS[] = {'a', 'b', '\r', '\n', '\x1A', '\0'};
    std::string bytes;
    const int runs = static_cast<int>(random() % 12);
    for (int i = 0; i < runs; i++) {
        if (random() % 5 == 0) {
            bytes.append(2040 + random() % 16, 'x');
        }
        const int n = static_cast<int>(random() % 6);
        for (int j = 0; j < n; j++) {
            const char c = KINDS[random() % std::size(KINDS)];
            bytes += c == '\x1A' && random() % 4 != 0 ? 'c' : c;
        }
    }
    return bytes;
}

TEST(LineLoad, GivesThePiecesThatReadingPieceByPieceGives) {
    std::mt19937 random(2026);
    for (int round = 0; round < 3000; round++) {
        const std::string bytes = randomBytes(random);
        const Pieces read = readPieces(bytes);
        Host host;
        LineList list;
        const Pieces loaded = loadBytes(host, list, bytes);
        ASSERT_EQ(loaded.texts, read.texts) << ::testing::PrintToString(bytes);
        const auto [crLf, lf] = lineEndsOf(bytes);
        ASSERT_EQ(list.loadedAsCrLf, crLf) << ::testing::PrintToString(bytes);
        ASSERT_EQ(list.loadedAsLf, lf) << ::testing::PrintToString(bytes);
    }
}

// Enough lines to fill several chunks of nodes and the runs of them taken at
// once, with long lines (taken piece by piece) at every kind of place among
// them: the list holds the pieces a read gives, in order, soundly linked.
TEST(LineLoad, ManyLinesAndLongOnesAmongThemGiveThePiecesAReadGives) {
    std::mt19937 random(27);
    std::string bytes;
    for (int line = 0; line < 70000; line++) {
        const std::size_t length = random() % 500 == 0 ? 2040 + random() % 4000 : random() % 70;
        bytes += std::string(length, static_cast<char>('a' + line % 26));
        bytes += random() % 3 == 0 ? "\n" : "\r\n";
    }
    bytes += "last line without an end";
    const Pieces read = readPieces(bytes);
    Host host;
    LineList list;
    const Pieces loaded = loadBytes(host, list, bytes);
    EXPECT_GT(list.count, 70000);
    EXPECT_TRUE(loaded.texts == read.texts);
    EXPECT_FALSE(list.loadedAsCrLf);
    EXPECT_FALSE(list.loadedAsLf);
}

// A pipe has no size: its bytes come into a block that grows as they come.
TEST(LineLoad, LoadsAPipeLongerThanSeveralBlocks) {
    ScratchFolder folder;
    const std::string name = folder / "source.fifo";
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    std::string expected;
    for (int i = 0; expected.size() < 3 * TEXT_BLOCK_SIZE + 77; i++) {
        expected += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    std::thread writer([&] { writeFile(name, expected); });
    Host host;
    const int fd = fileOpenRead(host.files, name.c_str()).fd;
    ASSERT_GE(fd, 0);
    auto reader = std::make_unique<TextReader>();
    startReader(*reader, host.files, fd);
    LineList list;
    const Pieces loaded = loadPieces(host, list, *reader);
    writer.join();
    close(fd);
    EXPECT_EQ(loaded.texts, readPieces(expected).texts);
}

// The first node chunk holds 255 lines; the 256th asks for the next one.
TEST(LineLoad, NoMemoryForANodeChunkNamesItsLine) {
    std::string bytes;
    for (int i = 0; i < 300; i++) {
        bytes.append("L").append(std::to_string(i)).append("\r\n");
    }
    std::string output;
    // The second block of nodes: the first holds 256 nodes of 16 bytes.
    MemoryFaults faults{.failAt = 2, .kind = BlockKind::Node, .atLeast = 256 * sizeof(LineNode)};
    Host host;
    host.heap.calls = plannedMemoryCalls(faults);
    captureOutput(host.console, output);
    const int fd = memoryFile(bytes);
    ASSERT_GE(fd, 0);
    auto reader = std::make_unique<TextReader>();
    startReader(*reader, host.files, fd);
    LineList list;
    try {
        loadLines(host, list, *reader, false);
        ADD_FAILURE() << "the load went on";
    } catch (const ExitNow& exit) {
        EXPECT_EQ(exit.code, ExitCode::NoNodeMemory);
    }
    close(fd);
    EXPECT_EQ(output, "\nOut of memory at line 255\n->L255\n");
    EXPECT_EQ(faults.requests, 2);
    EXPECT_EQ(listFault(list), "");
}

// Asked to, the load passes over a byte-order mark that opens the file, as
// reading piece by piece does; the file is then not its text alone, so an
// unchanged list is not taken for it.
TEST(LineLoad, PassesOverAByteOrderMarkWhenAsked) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string xs(3000, 'x');
    const struct {
        std::string bytes;
        std::vector<std::string> texts;
        bool asText; // loadedAsCrLf
    } cases[] = {
        {mark + "A\r\nB\r\n", {"A\n", "B\n"}, false},
        {"A\r\n" + mark + "B\r\n", {"A\n", mark + "B\n"}, true},
        {mark, {}, false},
        {mark + xs + "\r\n", {xs.substr(0, 2047), xs.substr(2047) + "\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        Host host;
        const int fd = memoryFile(c.bytes);
        auto reader = std::make_unique<TextReader>();
        startReader(*reader, host.files, fd);
        skipByteOrderMark(*reader);
        LineList list;
        EXPECT_EQ(loadPieces(host, list, *reader).texts, c.texts);
        close(fd);
        EXPECT_EQ(list.loadedAsCrLf, c.asText);
    }
}

} // namespace
