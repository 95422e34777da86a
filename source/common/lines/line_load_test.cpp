// Loading a file into the line store against reading it piece by piece:
// the same pieces and line-end notes on random bytes, a pipe that brings more
// than a block, and a lack of memory for the nodes after the first chunk.
#include "lines/line_list.h"

#include "console_capture.h"
#include "list_check.h"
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
    bool openPiece = false;
    bool loneLineFeeds = false;
};

Pieces readPieces(const std::string& bytes) {
    auto reader = std::make_unique<TextReader>();
    startMemoryReader(*reader, bytes.data(), bytes.size());
    LineBuffer buffer;
    Pieces pieces;
    while (readLine(*reader, buffer)) {
        pieces.texts.emplace_back(buffer.text, static_cast<std::size_t>(buffer.length));
    }
    pieces.openPiece = reader->openPiece;
    pieces.loneLineFeeds = reader->loneLineFeeds;
    return pieces;
}

Pieces loadPieces(Host& host, LineList& list, TextReader& reader) {
    loadLines(host, list, reader, false);
    EXPECT_EQ(listFault(list), "");
    Pieces pieces;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        pieces.texts.emplace_back(lineText(*node));
        EXPECT_EQ(loadedPlace(list, *node), static_cast<int>(pieces.texts.size()) - 1);
    }
    pieces.openPiece = reader.openPiece;
    pieces.loneLineFeeds = reader.loneLineFeeds;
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
        auto reader = std::make_unique<TextReader>();
        startMemoryReader(*reader, bytes.data(), bytes.size());
        LineList list;
        const Pieces loaded = loadPieces(host, list, *reader);
        ASSERT_EQ(loaded.texts, read.texts) << ::testing::PrintToString(bytes);
        ASSERT_EQ(loaded.openPiece, read.openPiece) << ::testing::PrintToString(bytes);
        ASSERT_EQ(loaded.loneLineFeeds, read.loneLineFeeds) << ::testing::PrintToString(bytes);
    }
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
    const int fd = fileOpenRead(host.files, name.c_str());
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
    Host host;
    captureOutput(host.console, output);
    host.heap.faults.failAt = 3; // the file's block, the first chunk, the second
    auto reader = std::make_unique<TextReader>();
    startMemoryReader(*reader, bytes.data(), bytes.size());
    LineList list;
    try {
        loadLines(host, list, *reader, false);
        ADD_FAILURE() << "the load went on";
    } catch (const ExitNow& exit) {
        EXPECT_EQ(exit.code, ExitCode::NoNodeMemory);
    }
    EXPECT_EQ(output, "\nOut of memory at line 255\n->L255\n");
    EXPECT_EQ(host.heap.faults.failedKind, BlockKind::Node);
    EXPECT_EQ(listFault(list), "");
}

} // namespace
