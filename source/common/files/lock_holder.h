// Who holds the lock on a file, as the system tells, and whether that is a
// process this one was started by, at any depth (its parent, its parent's
// parent, and so on).
//
// A run learns so that an entry of a run that holds a log, which that run
// waits for, does not wait for that log in turn, whatever environment the
// entry gave it (env -i, su -). On Linux the holders of whole-file locks are
// listed in /proc/locks and each process names its parent in /proc/PID/stat.
// Where the system tells neither, or not for this file, the answer is Unknown.
#pragma once

#include "files/file_layer.h"

enum class LockHolder {
    Ancestor, // a process this one descends from holds it
    Other,    // every holder is a process this one does not descend from
    Unknown,  // the system does not say
};

LockHolder lockHolderOf(const FileInfo& file);
