// The system's file calls on Windows (SYSTEM_FILE_CALLS).
//
// Files are opened with CreateFileW and handed out as C runtime descriptors in
// binary mode; reads and writes go straight to the handle behind them, so the
// text-file layer sees and writes the same bytes as on POSIX systems. Names
// arrive in the console's code page and are converted here, at the edge.
// Failures are given as the errno values of the POSIX side, so safe
// replacement takes the same decisions on both: a folder that refuses a new
// file or a rename (EACCES, EBUSY) leads to rewriting the file in place.
// A Folder is its path alone; names in it are joined to it. The new file
// gets the old one's access list (DACL), its owner and group where the
// process may give them, and its read-only, hidden and system attributes.
#include "files/file_calls.h"
#include "files/file_layer.h"

#include "files/path_names.h"

#include "base/code_page_windows.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <bcrypt.h>

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replaced file keeps; FileInfo.mode holds them on Windows.
const DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

int errnoFrom(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

bool failed() {
    errno = errnoFrom(GetLastError());
    return false;
}

// A file time counts 100 ns ticks from 1601; FileInfo counts nanoseconds from 1970.
long long nanosecondsSince1970(long long ticks) {
    const long long TICKS_BEFORE_1970 = 116444736000000000LL;
    return (ticks - TICKS_BEFORE_1970) * 100;
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

HANDLE openName(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    std::wstring wide = wideText(name);
    return CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
}

int descriptorFor(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

// The volume, file number and link count, which tell one file from another.
void identify(HANDLE handle, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION about{};
    if (GetFileInformationByHandle(handle, &about)) {
        info.links = static_cast<long>(about.nNumberOfLinks);
        info.device = about.dwVolumeSerialNumber;
        info.inode =
            (static_cast<unsigned long long>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
    }
}

// What the name is; opening with no access right also opens folders and devices.
FileInfo infoOfName(const char* name, DWORD flags) {
    HANDLE handle =
        openName(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags);
    if (handle == INVALID_HANDLE_VALUE) {
        return FileInfo{.failure = FileResult{FileCall::Stat, errnoFrom(GetLastError())}};
    }
    FileInfo info;
    info.failure = FileResult{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        info.isLink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
        info.isDirectory = folder && !info.isLink;
        info.isRegular = !folder && !info.isLink;
        info.mode = tag.FileAttributes & KEPT_ATTRIBUTES;
        identify(handle, info);
    }
    CloseHandle(handle);
    return info;
}

std::string joined(const Folder& folder, const char* name) {
    const std::string& path = folder.path;
    bool ended = !path.empty() && (path.back() == '\\' || path.back() == '/');
    return ended ? path + name : path + "\\" + name;
}

HANDLE openForWrite(const std::string& name, bool create) {
    // Emptied after opening: a device (NUL, CON) cannot be truncated on opening.
    HANDLE handle = openName(name.c_str(), GENERIC_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
        !SetEndOfFile(handle)) {
        failed();
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// An existing file opened for its rewrite, not emptied: readable where it
// may be read, so that the handle tells the file from others.
HANDLE openToRewrite(const std::string& name) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = openName(name.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, flags);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = openName(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
    }
    return handle;
}

int openRead(void*, const char* name) {
    int fd = descriptorFor(openName(name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (fd < 0 && errno == EACCES && infoOfName(name, 0).isDirectory) {
        errno = EISDIR; // a folder cannot be opened as a file, as on POSIX systems
    }
    return fd;
}

int openWrite(void*, const char* name, bool create) {
    return descriptorFor(openForWrite(name, create));
}

int duplicate(void*, int fd) {
    return _dup(fd);
}

long read(void*, int fd, char* buffer, std::size_t size) {
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(handleOf(fd), buffer, want, &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return 0; // a pipe whose writer has gone has simply ended
        }
        failed();
        return -1;
    }
    return static_cast<long>(got);
}

bool rewind(void*, int fd) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handleOf(fd), start, nullptr, FILE_BEGIN) || failed();
}

bool writeAll(void*, int fd, const char* data, std::size_t size) {
    HANDLE handle = handleOf(fd);
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(handle, data, want, &put, nullptr)) {
            return failed();
        }
        if (put == 0) {
            errno = ENOSPC; // nothing written, and no error to tell why: no room
            return false;
        }
        data += put;
        size -= put;
    }
    return true;
}

bool sync(void*, int fd) {
    // A device or pipe cannot be flushed to disk, and the write has not failed for that.
    HANDLE handle = handleOf(fd);
    return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle) || failed();
}

bool syncData(void*, int fd) {
    HANDLE handle = handleOf(fd);
    return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle) || failed();
}

bool truncate(void*, int fd) {
    return _chsize_s(fd, 0) == 0;
}

long long seekEnd(void*, int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}

bool cutBack(void*, int fd, long long size) {
    return _chsize_s(fd, size) == 0 && _lseeki64(fd, size, SEEK_SET) == size;
}

bool close(void*, int fd) {
    return _close(fd) == 0;
}

// A file held open cannot be renamed over, so nothing is left to free.
bool closeReplaced(void* context, int fd) {
    return close(context, fd);
}

FileInfo infoOf(void*, int fd) {
    HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return FileInfo{.failure = FileResult{FileCall::Stat, EBADF}};
    }
    FileInfo info;
    info.failure = FileResult{};
    BY_HANDLE_FILE_INFORMATION about{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return info;
    }
    if (!GetFileInformationByHandle(handle, &about)) {
        return FileInfo{
            .failure =
                FileResult{FileCall::Stat, errnoFrom(GetLastError())}}; // no identity to tell it by
    }
    info.isRegular = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.isDirectory = !info.isRegular;
    info.mode = about.dwFileAttributes & KEPT_ATTRIBUTES;
    info.links = static_cast<long>(about.nNumberOfLinks);
    info.device = about.dwVolumeSerialNumber;
    info.inode =
        (static_cast<unsigned long long>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
    info.size = static_cast<long long>(
        (static_cast<unsigned long long>(about.nFileSizeHigh) << 32) | about.nFileSizeLow);
    info.modified = nanosecondsSince1970(static_cast<long long>(
        (static_cast<unsigned long long>(about.ftLastWriteTime.dwHighDateTime) << 32) |
        about.ftLastWriteTime.dwLowDateTime));
    return info;
}

bool random(void*, void* buffer, std::size_t size) {
    NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer),
                                      static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    errno = EIO;
    return status >= 0;
}

bool openFolder(void*, const Folder* from, const std::string& path, Folder& folder) {
    std::string full =
        from != nullptr && !isAbsolutePath(path) ? joined(*from, path.c_str()) : path;
    FileInfo info = infoOfName(full.c_str(), 0);
    if (!info.isDirectory) {
        errno = info.exists() ? ENOTDIR : info.failure.error;
        return false;
    }
    folder.path = full;
    return true;
}

FileInfo infoAt(void*, const Folder& folder, const char* name) {
    return infoOfName(joined(folder, name).c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
}

// The whole chain at once: the full path of the file the link finally leads to.
std::string linkTargetAt(void*, const Folder& folder, const char* name, FileInfo& link) {
    link = infoOfName(joined(folder, name).c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = openName(joined(folder, name).c_str(), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return std::string();
    }
    wchar_t path[32768];
    DWORD length = GetFinalPathNameByHandleW(handle, path, 32768, VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= 32768) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    std::wstring_view full(path, length);
    if (full.starts_with(L"\\\\?\\UNC\\")) {
        // Appended rather than joined with operator+, whose inlined copy trips
        // GCC 12's -Wrestrict (a false alarm) in Release builds.
        std::string unc = "\\";
        unc += consoleText(full.substr(7));
        return unc;
    }
    return consoleText(full.starts_with(L"\\\\?\\") ? full.substr(4) : full);
}

// A read-only file may not be written; the folder's rights show on creating.
bool mayWriteAt(void*, const Folder& folder, const char* name) {
    if (*name == '\0') {
        return true;
    }
    FileInfo info = infoOfName(joined(folder, name).c_str(), 0);
    errno = info.exists() ? EACCES : info.failure.error;
    return info.exists() && (info.mode & FILE_ATTRIBUTE_READONLY) == 0;
}

int openAt(void*, const Folder& folder, const char* name, OpenAt how) {
    std::string full = joined(folder, name);
    switch (how) {
    case OpenAt::ReadExisting:
    case OpenAt::ReadWaiting:
        return descriptorFor(openName(full.c_str(), GENERIC_READ, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
    case OpenAt::ReadWriteExisting:
        return descriptorFor(openName(full.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
    case OpenAt::WriteExisting:
        return descriptorFor(openToRewrite(full));
    case OpenAt::WriteDevice:
        return descriptorFor(openForWrite(full, false));
    case OpenAt::LockBeside:
        return descriptorFor(openName(full.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
    case OpenAt::CreateNew:
        break;
    }
    // Readable too, so that the handle tells the file from others (Wine gives
    // no volume for a handle that may only write); its maker may set the
    // access list and owner of a file it creates.
    return descriptorFor(openName(full.c_str(),
                                  GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
}

// MoveFileExW, a single rename over the old name, which must not be open.
// ReplaceFileW, which would keep the old file's access list too, takes
// several steps: under Wine a kill during it once left no file of the name.
bool renameAt(void*, const Folder& folder, const char* from, const char* to) {
    std::wstring wideFrom = wideText(joined(folder, from));
    std::wstring wideTo = wideText(joined(folder, to));
    DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags) || failed();
}

bool removeAt(void*, const Folder& folder, const char* name) {
    return DeleteFileW(wideText(joined(folder, name)).c_str()) || failed();
}

// MOVEFILE_WRITE_THROUGH has made a rename durable; a folder cannot be synced.
bool syncFolder(void*, const Folder&) {
    errno = EINVAL;
    return false;
}

bool namesAt(void*, const Folder& folder, const char* prefix, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(
        wideText(joined(folder, (std::string(prefix) + "*").c_str())).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND || failed();
    }
    do {
        names.push_back(consoleText(found.cFileName));
    } while (FindNextFileW(search, &found));
    const bool listed = GetLastError() == ERROR_NO_MORE_FILES || failed();
    FindClose(search);
    return listed;
}

// LockFileEx on a byte range far beyond any end of file, so that the lock
// keeps no reader or writer out.
bool lock(void*, int fd, bool wait) {
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x7FFFFFFF;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (LockFileEx(handle, flags, 0, 1, 0, &where)) {
        return true;
    }
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    errno = busy ? EWOULDBLOCK : ENOLCK;
    return false;
}

void release(void*, int fd) {
    _close(fd);
}

// Windows writes back on its own; FlushFileBuffers at the end does the rest.
void startWriteback(void*, int) {}

// Windows names a user by an identity, not a number: none (as a FileInfo's owner).
long runningUser(void*) {
    return -1;
}

unsigned long getSecurity(void*, void* handle, unsigned long parts, void** owner, void** group,
                          void** list, void** descriptor) {
    return GetSecurityInfo(handle, SE_FILE_OBJECT, parts, reinterpret_cast<PSID*>(owner),
                           reinterpret_cast<PSID*>(group), reinterpret_cast<PACL*>(list), nullptr,
                           descriptor);
}

// Sets the access list, with the owner and group where the process may give
// them; who may not gives the list alone, and the new file stays its own.
unsigned long setSecurity(void*, void* handle, unsigned long listPart, void* owner, void* group,
                          void* list) {
    const SECURITY_INFORMATION ownerParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    PACL access = static_cast<PACL>(list);
    DWORD error = SetSecurityInfo(handle, SE_FILE_OBJECT, listPart | ownerParts, owner, group,
                                  access, nullptr);
    if (error != ERROR_SUCCESS) {
        error =
            SetSecurityInfo(handle, SE_FILE_OBJECT, listPart, nullptr, nullptr, access, nullptr);
    }
    return error;
}

bool copyKeptAttributes(void*, void* from, void* to) {
    BY_HANDLE_FILE_INFORMATION about{};
    if (!GetFileInformationByHandle(from, &about)) {
        return failed();
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = about.dwFileAttributes & KEPT_ATTRIBUTES;
    return basic.FileAttributes == 0 ||
           SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic) || failed();
}

// The old file's access list, read from its handle and set on the new one's:
// a protected list stays protected, and an unprotected one inherits from the
// folder again, which is the old file's.
bool carryAccessList(const FileCalls& files, HANDLE from, HANDLE to) {
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    void* descriptor = nullptr;
    void* owner = nullptr;
    void* group = nullptr;
    void* list = nullptr;
    DWORD error = files.getSecurity(files.context, from, parts, &owner, &group, &list, &descriptor);
    if (error != ERROR_SUCCESS) {
        errno = errnoFrom(error);
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_INFORMATION listPart = DACL_SECURITY_INFORMATION;
    listPart |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    error = files.setSecurity(files.context, to, listPart, owner, group, list);
    if (error != ERROR_SUCCESS) {
        errno = errnoFrom(error);
    }
    LocalFree(descriptor);
    return error == ERROR_SUCCESS;
}

std::wstring fullPath(void*, const std::wstring& name) {
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(name.c_str(), 32768, full, nullptr);
    return length > 0 && length < 32768 ? std::wstring(full, length) : std::wstring();
}

void* openNamedLock(void*, const wchar_t* name) {
    return CreateMutexW(nullptr, FALSE, name);
}

bool takeNamedLock(void*, void* lock) {
    const DWORD got = WaitForSingleObject(static_cast<HANDLE>(lock), 0);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

void closeNamedLock(void*, void* lock, bool held) {
    if (held) {
        ReleaseMutex(static_cast<HANDLE>(lock));
    }
    CloseHandle(static_cast<HANDLE>(lock));
}

} // namespace

// Each entry is the function of its name above, a true or false made the
// entry's FileResult (SystemEntry).
const FileCalls SYSTEM_FILE_CALLS = {.context = nullptr, VT_FILE_CALLS(VT_SYSTEM_FILE_CALL)};

bool fileStaysOpenThroughRename() {
    return false;
}

bool fileOthersMayWrite(const FileInfo&) {
    return false;
}

Folder::~Folder() = default;

// The old file's access list, owner and group (carryAccessList), then its
// read-only, hidden and system attributes. A descriptor that is not a file is
// refused: its handle would name the process itself to the security calls.
FileResult fileCarryOver(const FileCalls& files, int oldFd, int newFd) {
    HANDLE from = handleOf(oldFd);
    HANDLE to = handleOf(newFd);
    if (from == INVALID_HANDLE_VALUE || to == INVALID_HANDLE_VALUE) {
        return FileResult{FileCall::Attributes, EBADF};
    }
    if (!carryAccessList(files, from, to)) {
        return failedCall(FileCall::Attributes);
    }
    return files.copyKeptAttributes(files.context, from, to);
}

// A new file has the folder's rights already; nothing to set.
FileResult fileSetNewMode(const FileCalls&, int, unsigned) {
    return FileResult{};
}
