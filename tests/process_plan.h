// A test's process calls for tsy: no process is started; each entry handed
// over is kept, a chosen start fails, and what a file held at each start is
// kept too.
#pragma once

#include "file_record.h"
#include "process_calls.h"

#include <string>
#include <vector>

struct ProcessPlan {
    long failAt = 0;                  // the start so numbered (1-based) finds no interpreter
    long shortAt = 0;                 // the start so numbered is short of resources (EAGAIN)
    std::vector<std::string> started; // each entry handed over, in order
    // Each entry handed over, and "ignore" or "heed" for each change to the
    // keyboard's interrupt (which is made all the same), in order.
    std::vector<std::string> steps;
    std::string watchFile; // when set, its bytes at each start (readFile) go to watched
    std::vector<std::string> watched;
    FileRecord* record = nullptr; // when set, each start is noted there among the file changes
};

// Calls that run every entry by the plan.
ProcessCalls plannedProcesses(ProcessPlan& plan);
