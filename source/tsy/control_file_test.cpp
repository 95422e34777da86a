// Reading the control file whole: every size around the block size, a pipe
// that brings more than a block, and the two reads (all of it, then its
// end) that a file which stays as it was takes; reading it again as the
// rule asks, on a simulated clock; and its lines, walked in the text format.
#include "control_file.h"

#include "clock_plan.h"
#include "file_faults.h"
#include "test_files.h"
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    if (size > 2) {
        bytes[size / 2] = '\n';
    }
    return bytes;
}

TEST(ControlFile, ReadsAFileOfAnySizeWholeInTwoReads) {
    ScratchFolder folder;
    const std::string name = folder / "control.txt";
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{6290}, TEXT_BLOCK_SIZE - 1,
                             TEXT_BLOCK_SIZE, TEXT_BLOCK_SIZE + 1, 3 * TEXT_BLOCK_SIZE + 5}) {
        const std::string expected = patterned(size);
        writeFile(name, expected);
        FileFaults faults;
        faults.failKinds = CALL_READ; // counts the reads
        const FileCalls files = faultyFileCalls(faults);
        ControlFile control;
        ASSERT_EQ(readControlFile(files, SYSTEM_CLOCK_CALLS, name.c_str(), control),
                  ControlRead::Read)
            << size;
        EXPECT_EQ(control.bytes, expected) << size;
        EXPECT_EQ(faults.calls, size == 0 ? 1 : 2) << size; // all of it, then its end
    }
}

// A pipe has no size to go by: it is read as it comes, to its end.
TEST(ControlFile, ReadsAPipeToItsEnd) {
    ScratchFolder folder;
    const std::string name = folder / "control.fifo";
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    const std::string expected = patterned(2 * TEXT_BLOCK_SIZE + 77);
    std::thread writer([&] {
        int fd = ::open(name.c_str(), O_WRONLY);
        std::size_t put = 0;
        while (fd >= 0 && put < expected.size()) {
            ssize_t got = ::write(fd, expected.data() + put, expected.size() - put);
            if (got <= 0) {
                break;
            }
            put += static_cast<std::size_t>(got);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    const FileCalls& files = SYSTEM_FILE_CALLS;
    ControlFile control;
    ControlRead read = readControlFile(files, SYSTEM_CLOCK_CALLS, name.c_str(), control);
    writer.join();
    ASSERT_EQ(read, ControlRead::Read);
    EXPECT_EQ(control.bytes, expected);
    EXPECT_FALSE(control.regular);
}

const long long SECOND = NANOSECONDS_PER_SECOND;

// A control file just written, read first on a clock that stands the given
// time after the file's last change (before it, when negative).
struct ReadAfter {
    ScratchFolder folder;
    std::string name = folder / "control.txt";
    FileFaults faults;
    FileCalls files = faultyFileCalls(faults);
    ClockPlan plan;
    ClockCalls clock = plannedClock(plan);
    ControlFile control;

    ReadAfter(const std::string& bytes, long long sinceChange, bool oldModified = false) {
        writeFile(name, bytes);
        if (oldModified) {
            // As a copy that keeps the times of its source sets them.
            struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        }
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        FileInfo stamp = fileInfoOf(SYSTEM_FILE_CALLS, fd);
        ::close(fd);
        plan.wallStart = std::max(stamp.modified, stamp.changed) + sinceChange;
        EXPECT_EQ(readControlFile(files, clock, name.c_str(), control), ControlRead::Read);
    }
};

// The second read comes at once after a file that has not changed for 2 s;
// 2 s after the first when it changed less than 2 s before (by its change
// time too, which a copy that keeps the old modification time still sets)
// or its times lie ahead of the clock, whatever its last line.
TEST(ControlFile, TheSecondReadWaitsAsLongAsTheFileMayStillBeWritten) {
    struct Case {
        long long sinceChange;
        const char* bytes;
        std::vector<long long> slept;
        bool oldModified = false;
    };
    const Case cases[] = {
        {10 * SECOND, "echo one\necho tw", {}},
        {2 * SECOND + SECOND / 10, "echo one\necho tw", {}},
        {2 * SECOND - SECOND / 10, "echo one\necho two\n", {2 * SECOND}},
        {2 * SECOND - SECOND / 10, "echo one\necho tw", {2 * SECOND}},
        {SECOND / 10, "echo one\necho two\n", {2 * SECOND}, true},
        {-3600 * SECOND, "echo one\necho two\n", {2 * SECOND}},
    };
    for (const Case& c : cases) {
        ReadAfter read(c.bytes, c.sinceChange, c.oldModified);
        SCOPED_TRACE(std::to_string(c.sinceChange) + " " + c.bytes +
                     (c.oldModified ? " old modification time" : ""));
        read.faults.failKinds = CALL_READ;
        read.faults.calls = 0;
        EXPECT_EQ(checkControlFile(read.clock, read.control), ControlCheck::Same);
        EXPECT_EQ(read.plan.slept, c.slept);
        EXPECT_EQ(read.faults.calls, 3); // back to the start, all of it, its end
        EXPECT_EQ(read.control.bytes, c.bytes);
    }
}

// Reads that differ are followed by another, 2 s later even when the file's
// times look old, until two agree; the bytes are those of the last.
TEST(ControlFile, ReadsThatDifferAreFollowedByAnotherUntilTwoAgree) {
    ReadAfter read("echo one\n", 10 * SECOND);
    writeFile(read.name, "echo one\necho two\n");
    EXPECT_EQ(checkControlFile(read.clock, read.control), ControlCheck::Differs);
    EXPECT_EQ(read.control.bytes, "echo one\necho two\n");
    EXPECT_EQ(checkControlFile(read.clock, read.control), ControlCheck::Same);
    EXPECT_EQ(read.plan.slept, (std::vector<long long>{2 * SECOND}));
}

// A file that changes at every wait is given up 30 s after the first read,
// with EAGAIN; the last read began no later than that.
TEST(ControlFile, AFileThatWillNotHoldStillIsGivenUpAfterThirtySeconds) {
    ReadAfter read("echo one\n", 0);
    read.plan.changeFile = read.name;
    for (int i = 0; i < 200; i++) {
        read.plan.changes.push_back(i % 2 == 0 ? "echo two\n" : "echo one\n");
    }
    int differing = 0;
    ControlCheck check;
    while ((check = checkControlFile(read.clock, read.control)) == ControlCheck::Differs) {
        differing++;
    }
    EXPECT_EQ(check, ControlCheck::Failed);
    EXPECT_EQ(read.control.failure.error, EAGAIN);
    EXPECT_LE(sleptInAll(read.plan), 30 * SECOND);
    EXPECT_GT(sleptInAll(read.plan), 28 * SECOND);
    EXPECT_EQ(static_cast<std::size_t>(differing), read.plan.slept.size());
}

// A read error while reading again is reported with its errno.
TEST(ControlFile, AReadErrorWhileReadingAgainFails) {
    for (long call : {1, 2}) { // going back to the start, reading
        ReadAfter read("echo one\n", 10 * SECOND);
        read.faults.failKinds = CALL_READ;
        read.faults.calls = 0;
        read.faults.failAt = call;
        read.faults.failErrno = EIO;
        EXPECT_EQ(checkControlFile(read.clock, read.control), ControlCheck::Failed);
        EXPECT_EQ(read.control.failure.error, EIO);
    }
}

std::string shown(ControlLines lines) {
    std::string out;
    ControlLine line;
    while (nextControlLine(lines, line)) {
        out.append("[").append(line.text).append(line.crLf ? "|crlf]" : line.ended ? "|lf]" : "]");
    }
    return out;
}

// CR LF and LF alone end a line, a lone CR is an ordinary character, and the
// first Ctrl-Z ends the file; the last line may have no line end.
TEST(ControlFile, LinesFollowTheTextFormat) {
    struct Case {
        std::string bytes;
        const char* lines;
    };
    const Case cases[] = {
        {"", ""},
        {"\n", "[|lf]"},
        {"a\r\nb\nc", "[a|crlf][b|lf][c]"},
        {"a\r\r\nb\rc\n", "[a\r|crlf][b\rc|lf]"},
        {"a\nb\x1A"
         "c\n",
         "[a|lf][b]"},
        {"\x1A"
         "a\n",
         ""},
        {"only", "[only]"},
        {"x\r", "[x\r]"},
    };
    for (const Case& c : cases) {
        ControlLines lines;
        startControlLines(lines, c.bytes);
        EXPECT_EQ(shown(lines), c.lines) << c.bytes;
    }
}

// Each line gives its entries in pieces of 2047 characters, each completed
// with a newline, then the rest with the line's own; a line of exactly 2047
// characters and its line end gives an empty entry as its second.
TEST(ControlFile, ALineGivesItsEntriesInPiecesOf2047) {
    const std::string full(LINE_PIECE_LIMIT, 'x');
    const std::string rest(953, 'y');
    struct Case {
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"a\n", {"a\n"}},
        {"a\r\n", {"a\n"}},
        {"a", {"a\n"}},
        {full + "\n", {full + "\n", "\n"}},
        {full + "\r\n", {full + "\n", "\n"}},
        {full, {full + "\n"}},
        {full + rest + "\n", {full + "\n", rest + "\n"}},
        {full + rest + "\r\n", {full + "\n", rest + "\n"}},
        {full + rest, {full + "\n", rest + "\n"}},
    };
    for (const Case& c : cases) {
        ControlLines lines;
        startControlLines(lines, c.bytes);
        ControlLine line;
        ASSERT_TRUE(nextControlLine(lines, line));
        std::vector<std::string> entries;
        LineBuffer buffer;
        for (std::size_t at = 0; at < line.text.size() + (line.ended ? 1 : 0);
             at += LINE_PIECE_LIMIT) {
            entries.emplace_back(entryAt(buffer, line, at));
        }
        EXPECT_EQ(entries, c.entries) << c.bytes.size();
        EXPECT_FALSE(nextControlLine(lines, line));
    }
}

} // namespace
