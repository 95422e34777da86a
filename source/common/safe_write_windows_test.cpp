// Safe replacement on Windows: device names are written directly, and a
// replaced file keeps its hidden attribute. Built into the Windows unit
// tests (windows_unit_tests.cmake) and run under Wine; on other systems this
// file holds nothing.
#ifdef _WIN32
#include "path_names.h"
#include "safe_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <windows.h>

namespace {

TEST(SafeWriteWindows, DeviceNamesAreKnownWithOrWithoutExtension) {
    for (const char* name : {"CON", "nul", "NUL.txt", "aux", "PRN", "COM1", "lpt9.log",
                             "C:\\dir\\con", "\\\\.\\COM3", "nul:"}) {
        EXPECT_TRUE(isDeviceName(name)) << name;
    }
    for (const char* name : {"CONFIG.SYS", "null", "COM0", "COM10", "lpt", "a\\nul\\b.txt"}) {
        EXPECT_FALSE(isDeviceName(name)) << name;
    }
}

TEST(SafeWriteWindows, NulIsWrittenAndAReplacedFileKeepsItsAttributes) {
    Host host;
    std::string output;
    host.console.capture = &output;
    LineList list;
    appendLine(host, list, "new\n");
    EXPECT_EQ(replaceFile(host, "NUL", list, false), WriteOutcome::Written);
    EXPECT_EQ(replaceFile(host, "nul.txt", list, false), WriteOutcome::Written);
    EXPECT_FALSE(std::filesystem::exists("nul.txt"));

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vt-replace";
    std::filesystem::create_directories(folder);
    const std::string name = (folder / "hidden.cfg").string();
    std::ofstream(name, std::ios::binary) << "old\r\n";
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(replaceFile(host, name.c_str(), list, false), WriteOutcome::Written);
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(text, "new\r\n");
    EXPECT_NE(GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    clearLines(list);
    std::filesystem::remove_all(folder);
}

} // namespace
#endif
