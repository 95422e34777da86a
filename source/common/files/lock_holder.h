// Whether the process that holds a lock (as its lock file names it) is one
// this process was started by, at any depth (its parent, its parent's
// parent, and so on).
//
// A run learns so that an entry of a run that holds a log, which that run
// waits for, does not wait for that log in turn, whatever environment the
// entry gave it (env -i, su -). On Linux each process names its parent in
// /proc/PID/stat; where the system does not tell, the answer is Unknown.
#pragma once

enum class LockHolder {
    Ancestor, // a process this one descends from holds it
    Other,    // a process this one does not descend from
    Unknown,  // the system does not say
};

struct FileCalls;

// Asked through the run's file calls: its parent, and the system's tables of processes.
LockHolder lockHolderOf(const FileCalls& files, long pid);
