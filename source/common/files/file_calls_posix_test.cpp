// The system's closing of a replaced file: a large one is let go here at
// once and freed by a process of its own that leaves nothing to wait for.
#include "files/file_calls.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether some process still holds the removed file of that name.
bool heldAnywhere(const std::string& name) {
    const std::string held = name + " (deleted)";
    std::error_code ignored;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            if (std::filesystem::read_symlink(fd.path(), ignored).string() == held) {
                return true;
            }
        }
    }
    return false;
}

// A file of that size, opened and then removed, as a rename over it leaves it.
int removedFile(const std::string& name, std::size_t size) {
    writeFile(name, std::string(size, 'x'));
    const int fd = open(name.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(unlink(name.c_str()), 0);
    return fd;
}

TEST(FileCallsPosix, AReplacedFileIsLetGoAtOnceAndFreedByNoProcessOfTheRun) {
    ScratchFolder folder;
    for (const std::size_t size : {std::size_t{100}, std::size_t{12} << 20}) {
        const std::string name = folder / ("old" + std::to_string(size));
        const int fd = removedFile(name, size);
        EXPECT_TRUE(SYSTEM_FILE_CALLS.closeReplaced(nullptr, fd).ok()) << size;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << size;
        // No child is left for the run to wait for or to take for its own.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << size;
        EXPECT_EQ(errno, ECHILD) << size;
        bool held = true;
        for (int tries = 0; tries < 200 && (held = heldAnywhere(name)); tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(held) << "a process still holds the file of " << size << " bytes";
    }
}

} // namespace

// A folder is listed block by block to its end: of a listing that takes
// several blocks, every name with the prefix comes back once, and no other.
TEST(FileCallsPosix, AListingOfManyBlocksGivesEveryNameWithThePrefix) {
    ScratchFolder folder;
    std::vector<std::string> expected;
    for (int i = 0; i < 400; i++) {
        const std::string number = std::to_string(i);
        const std::string name = ".log.txt." + std::string(60, 'n') + number + ".new";
        writeFile(folder / name, "");
        writeFile(folder / ("log.txt." + std::string(60, 'o') + number), "");
        expected.push_back(name);
    }
    Folder opened;
    ASSERT_TRUE(SYSTEM_FILE_CALLS.openFolder(nullptr, nullptr, folder.path, opened));
    std::vector<std::string> names{"left from before"};
    ASSERT_TRUE(SYSTEM_FILE_CALLS.namesAt(nullptr, opened, ".log.txt.", names));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
