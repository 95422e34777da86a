// Who holds a file's lock, from /proc/locks, and the chain of parents, from
// /proc/PID/stat (Linux); elsewhere neither can be read and nothing is known.
#include "files/lock_holder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole of a small file of the system, read through a file layer of its
// own (these are no files of the run); empty when it cannot be read.
std::string systemText(const std::string& name) {
    const FileCalls& files = SYSTEM_FILE_CALLS;
    std::string text;
    InputFile in{files, fileOpenRead(files, name.c_str()).fd};
    char block[4096];
    for (std::size_t got;
         in.fd >= 0 && (got = fileRead(files, in.fd, block, sizeof block).count) > 0;) {
        text.append(block, got);
    }
    return text;
}

// The processes that hold (not wait for) a whole-file lock on the inode;
// with exactDevice, on the file's own device only. A line reads
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's has "->"
// after the number.
std::vector<long> holdersIn(const std::string& locks, const FileInfo& file, bool exactDevice) {
    std::vector<long> holders;
    for (std::size_t at = 0; at < locks.size();) {
        std::size_t end = locks.find('\n', at);
        end = end == std::string::npos ? locks.size() : end;
        const std::string line = locks.substr(at, end - at);
        at = end + 1;
        char kind[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major,
                        &minor, &inode) != 5 ||
            std::strcmp(kind, "FLOCK") != 0 || inode != file.inode) {
            continue;
        }
        const dev_t device = static_cast<dev_t>(file.device);
        if (!exactDevice || (major == ::major(device) && minor == ::minor(device))) {
            holders.push_back(pid);
        }
    }
    return holders;
}

// The parent of the process; -1 when that cannot be read.
long parentOf(long pid) {
    const std::string stat = systemText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')'); // the name may hold blanks and parentheses
    long parent = -1;
    if (name == std::string::npos ||
        std::sscanf(stat.c_str() + name + 1, " %*c %ld", &parent) != 1) {
        return -1;
    }
    return parent;
}

// Whether pid is one of the processes this one was started by.
LockHolder ancestry(long pid) {
    if (pid <= 0) {
        return LockHolder::Unknown; // not seen from this process's namespace
    }
    long step = static_cast<long>(::getppid());
    for (int depth = 0; depth < 4096 && step > 0; depth++) {
        if (step == pid) {
            return LockHolder::Ancestor;
        }
        if (step == 1) {
            return LockHolder::Other;
        }
        step = parentOf(step);
    }
    return step == 0 ? LockHolder::Other : LockHolder::Unknown;
}

} // namespace

LockHolder lockHolderOf(const FileInfo& file) {
    if (!file.exists()) {
        return LockHolder::Unknown;
    }
    const std::string locks = systemText("/proc/locks");
    std::vector<long> holders = holdersIn(locks, file, true);
    if (holders.empty()) {
        // Some file systems (btrfs subvolumes, overlays) report a device
        // other than the one the file's own stat gives.
        holders = holdersIn(locks, file, false);
    }
    if (holders.empty()) {
        return LockHolder::Unknown;
    }
    bool allOthers = true;
    for (long pid : holders) {
        const LockHolder one = ancestry(pid);
        if (one == LockHolder::Ancestor) {
            return one;
        }
        allOthers = allOthers && one == LockHolder::Other;
    }
    return allOthers ? LockHolder::Other : LockHolder::Unknown;
}
