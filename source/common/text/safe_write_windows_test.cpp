// Safe replacement on Windows: device names are written directly, and a
// replaced file keeps its hidden attribute and its access list, which goes
// over through the file layer, or is rewritten in place where it cannot.
// Built into the Windows unit tests (windows_unit_tests.cmake) and run under
// Wine; on other systems this file holds nothing.
#ifdef _WIN32
#include "console_capture.h"
#include "file_faults.h"
#include "files/path_names.h"
#include "replace_named.h"
#include "text/safe_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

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
    captureOutput(host.console, output);
    LineList list;
    appendLine(host, list, "new\n");
    for (const char* device : {"NUL", "nul.txt"}) {
        const WriteResult written = replaceNamed(host, device, list);
        EXPECT_EQ(written.outcome, WriteOutcome::Written)
            << device << ": call " << static_cast<int>(written.failure.call) << ", "
            << std::strerror(written.failure.error);
    }
    EXPECT_FALSE(std::filesystem::exists("nul.txt"));

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vt-replace";
    std::filesystem::create_directories(folder);
    const std::string name = (folder / "hidden.cfg").string();
    std::ofstream(name, std::ios::binary) << "old\r\n";
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(replaceNamed(host, name.c_str(), list).outcome, WriteOutcome::Written);
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(text, "new\r\n");
    EXPECT_NE(GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    std::filesystem::remove_all(folder);
}

// A scratch folder of its own, removed with what it holds.
struct WindowsFolder {
    std::filesystem::path path;
    explicit WindowsFolder(const char* name) : path(std::filesystem::temp_directory_path() / name) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~WindowsFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
    std::size_t files() const {
        auto all = std::filesystem::directory_iterator(path);
        return static_cast<std::size_t>(std::distance(begin(all), end(all)));
    }
};

std::string contentOf(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file's number on its volume: the same for a file rewritten in place,
// another for a new file that took its name.
unsigned long long fileIdOf(const std::string& name) {
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION about{};
    GetFileInformationByHandle(handle, &about);
    CloseHandle(handle);
    return (static_cast<unsigned long long>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
}

// Writes "new" over the file, the attribute call numbered failAt failing
// (0: none); gives the outcome, and the attribute calls made in calls.
WriteOutcome replaceWithNew(const std::string& name, long failAt, long& calls) {
    Host host;
    std::string output;
    captureOutput(host.console, output);
    LineList list;
    appendLine(host, list, "new\n");
    FileFaults faults;
    faults.failKinds = CALL_ATTRIBUTES;
    faults.failAt = failAt;
    host.files = faultyFileCalls(faults);
    WriteOutcome outcome = replaceNamed(host, name.c_str(), list).outcome;
    calls = faults.calls;
    return outcome;
}

// A replacement makes its attribute calls through the file layer: reading
// the old file's access list, setting it on the new file, and the
// attributes. Failing any of them rewrites the file in place, whole, with
// nothing left beside it; with none failing a new file takes the name.
TEST(SafeWriteWindows, AnAccessListThatCannotBeCarriedOverRewritesInPlace) {
    WindowsFolder folder("vt-access");
    const std::string name = folder / "conf.cfg";
    std::ofstream(name, std::ios::binary) << "old\r\n";
    const unsigned long long before = fileIdOf(name);
    long calls = 0;
    EXPECT_EQ(replaceWithNew(name, 0, calls), WriteOutcome::Written);
    EXPECT_EQ(contentOf(name), "new\r\n");
    EXPECT_NE(fileIdOf(name), before) << "replaced by a new file";
    EXPECT_EQ(calls, 3) << "the access list read and set, and the attributes";
    for (long at = 1; at <= calls; at++) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << "old\r\n";
        const unsigned long long id = fileIdOf(name);
        long made = 0;
        EXPECT_EQ(replaceWithNew(name, at, made), WriteOutcome::Written) << at;
        EXPECT_EQ(contentOf(name), "new\r\n") << at;
        EXPECT_EQ(fileIdOf(name), id) << at << ": rewritten in place";
        EXPECT_EQ(folder.files(), 1u) << at << ": no new file left beside it";
    }
}

// The access list is read from the old file's own descriptor: one that is
// closed is refused before any security call is made with it.
TEST(SafeWriteWindows, TheAccessListIsReadFromTheOldFilesDescriptor) {
    WindowsFolder folder("vt-descriptor");
    std::ofstream(folder / "old.cfg", std::ios::binary) << "old\r\n";
    const FileCalls& files = SYSTEM_FILE_CALLS;
    Folder opened;
    ASSERT_TRUE(fileOpenFolder(files, nullptr, folder.path.string(), opened));
    int old = fileOpenAt(files, opened, "old.cfg", OpenAt::ReadExisting).fd;
    int fresh = fileOpenAt(files, opened, "new.cfg", OpenAt::CreateNew).fd;
    ASSERT_GE(old, 0);
    ASSERT_GE(fresh, 0);
    EXPECT_TRUE(fileCarryOver(files, old, fresh).ok());
    fileClose(files, old);
    EXPECT_EQ(fileCarryOver(files, old, fresh).error, EBADF);
    fileClose(files, fresh);
}

// The access list in the system's text form.
std::string accessListOf(const std::string& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    if (GetNamedSecurityInfoA(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "<unread>";
    }
    char* text = nullptr;
    std::string result = "<unconverted>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// A file with an access list of its own (full access for everyone, reading
// for the guests, nothing from the folder) has it after the replacement.
// Where the system does not keep a list that is set (Wine answers one made
// from the Unix mode bits), there is nothing to compare.
TEST(SafeWriteWindows, AReplacedFileKeepsItsAccessList) {
    WindowsFolder folder("vt-kept-list");
    const std::string name = folder / "private.cfg";
    std::ofstream(name, std::ios::binary) << "old\r\n";
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;;FA;;;WD)(A;;FR;;;BG)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted);
    DWORD set =
        SetNamedSecurityInfoA(const_cast<char*>(name.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, list, nullptr);
    LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    const std::string before = accessListOf(name);
    if (before.find("(A;;FR;;;BG)") == std::string::npos) {
        GTEST_SKIP() << "the system keeps no access list that is set: " << before;
    }
    const unsigned long long id = fileIdOf(name);
    long calls = 0;
    EXPECT_EQ(replaceWithNew(name, 0, calls), WriteOutcome::Written);
    EXPECT_EQ(contentOf(name), "new\r\n");
    EXPECT_NE(fileIdOf(name), id) << "replaced by a new file";
    EXPECT_EQ(accessListOf(name), before);
}

} // namespace
#endif
