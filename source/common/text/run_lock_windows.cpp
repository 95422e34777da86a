// Taking a run's lock on a file on Windows: a named mutex.
//
// Windows refuses to rename a file over one that any handle holds open, so
// the lock cannot sit on the file as it does on POSIX systems. Its name is
// made from the file's full path, folded to lower case, so every run on the
// same name meets the same lock however the name was spelt; the system gives
// it up when its process ends, however it ends. The name does not change
// when a new file takes it, so no lock has to move. It is a global name where
// the user may make one (so runs in other sessions are kept apart too), else
// one of the session. A run tries it again and again, with pauses on its
// clock, for at most LOCK_WAIT_MILLISECONDS. A nested run is told by the
// lock's name, which its parent run passes on.
#include "text/run_lock.h"

#include "base/code_page_windows.h"
#include "console/common_texts.h"
#include "text/safe_write.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

// The pause between two tries of a lock another run holds.
constexpr long long LOCK_PAUSE_NANOSECONDS = 10000000;

std::wstring lockName(const FileCalls& files, const char* name, const wchar_t* space) {
    const std::wstring wide = wideText(name);
    std::wstring path = files.fullPath(files.context, wide);
    if (path.empty()) {
        path = wide;
    }
    unsigned long long hash = 14695981039346656037ull; // FNV-1a
    for (wchar_t c : path) {
        hash = (hash ^ static_cast<unsigned long long>(std::towlower(c))) * 1099511628211ull;
    }
    wchar_t text[17];
    swprintf(text, 17, L"%016llx", hash);
    return std::wstring(space) + L"VorlaneTessary.run." + text;
}

void* openNamedLock(const FileCalls& files, const char* name) {
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
        void* mutex = files.openNamedLock(files.context, lockName(files, name, space).c_str());
        if (mutex != nullptr) {
            return mutex;
        }
    }
    return nullptr;
}

// Tries the lock until it is taken or the run's wait is up, by its clock.
bool waitForNamed(const FileCalls& files, const ClockCalls& clock, void* mutex) {
    const long long deadline = clockSteadyTime(clock) + LOCK_WAIT_MILLISECONDS * 1000000LL;
    while (!files.takeNamedLock(files.context, mutex)) {
        const long long left = deadline - clockSteadyTime(clock);
        if (left <= 0) {
            return false;
        }
        clockSleep(clock, std::min(LOCK_PAUSE_NANOSECONDS, left));
    }
    return true;
}

// How a parent run names the lock it holds: the named lock's name.
std::string lockText(const FileCalls& files, const char* name) {
    return consoleText(lockName(files, name, L""));
}

} // namespace

LockTaken takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    const FileInfo& there = lock.file.info;
    if (findNamed(host.files, name, lock.file).ok() && there.exists() && !there.isRegular) {
        return LockTaken{}; // a device is not locked, nor opened here
    }
    const FileCalls& files = host.files;
    void* mutex = openNamedLock(files, name);
    if (mutex != nullptr && !files.takeNamedLock(files.context, mutex)) {
        // The system names no holder of a named lock: the parent run's word.
        if (heldByParent != nullptr && lockText(files, name) == heldByParent) {
            files.closeNamedLock(files.context, mutex, false);
            return lockNested();
        }
        consoleNote(host.console, COMMON_WAITING_FOR_LOCK, name);
        if (!waitForNamed(files, host.clock, mutex)) {
            files.closeNamedLock(files.context, mutex, false);
            return lockTimedOut();
        }
    }
    lock.named = mutex;
    // Found again once the lock is held: the run that held it may have replaced the file.
    findNamed(host.files, name, lock.file);
    if (mutex != nullptr) {
        lock.lockName = lockText(files, name);
        removeLeftovers(host.files, lock.file);
    }
    return LockTaken{};
}

std::string heldLockText(const FileCalls&, const RunLock& lock) {
    return lock.named != nullptr ? lock.lockName : std::string();
}

void releaseRunLock(const FileCalls& files, RunLock& lock) {
    if (lock.named != nullptr) {
        files.closeNamedLock(files.context, lock.named, true);
        lock.named = nullptr;
    }
    lock.lockName.clear();
}
