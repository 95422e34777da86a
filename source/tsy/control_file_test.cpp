// Reading the control file whole: every size around the block size, a pipe
// that brings more than a block, and the two reads (all of it, then its
// end) that a file which stays as it was takes.
#include "control_file.h"

#include "test_files.h"
#include "text_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        FileLayer files;
        files.failKinds = CALL_READ; // counts the reads
        std::string bytes = "left over";
        ASSERT_EQ(readControlFile(files, name.c_str(), bytes), ControlRead::Read) << size;
        EXPECT_EQ(bytes, expected) << size;
        EXPECT_EQ(files.calls, size == 0 ? 1 : 2) << size; // all of it, then its end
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
    FileLayer files;
    std::string bytes;
    ControlRead read = readControlFile(files, name.c_str(), bytes);
    writer.join();
    ASSERT_EQ(read, ControlRead::Read);
    EXPECT_EQ(bytes, expected);
}

} // namespace
