// Whether a process is one this one descends from, by the chain of parents
// in /proc/PID/stat (Linux); elsewhere it cannot be read and nothing is known.
#include "files/lock_holder.h"

#include "files/file_layer.h"

#include <cstdio>
#include <string>

namespace {

// The whole of a small file of the system; empty when it cannot be read.
std::string systemText(const FileCalls& files, const std::string& name) {
    std::string text;
    InputFile in{files, fileOpenRead(files, name.c_str()).fd};
    char block[4096];
    for (std::size_t got;
         in.fd >= 0 && (got = fileRead(files, in.fd, block, sizeof block).count) > 0;) {
        text.append(block, got);
    }
    return text;
}

// The parent of the process; -1 when that cannot be read.
long parentOf(const FileCalls& files, long pid) {
    const std::string stat = systemText(files, "/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')'); // the name may hold blanks and parentheses
    long parent = -1;
    if (name == std::string::npos ||
        std::sscanf(stat.c_str() + name + 1, " %*c %ld", &parent) != 1) {
        return -1;
    }
    return parent;
}

// Whether pid is one of the processes this one was started by.
LockHolder ancestry(const FileCalls& files, long pid) {
    if (pid <= 0) {
        return LockHolder::Unknown; // not seen from this process's namespace
    }
    long step = files.parentProcess(files.context);
    for (int depth = 0; depth < 4096 && step > 0; depth++) {
        if (step == pid) {
            return LockHolder::Ancestor;
        }
        if (step == 1) {
            return LockHolder::Other;
        }
        step = parentOf(files, step);
    }
    return step == 0 ? LockHolder::Other : LockHolder::Unknown;
}

} // namespace

LockHolder lockHolderOf(const FileCalls& files, long pid) {
    return ancestry(files, pid);
}
