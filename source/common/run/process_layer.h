// The process layer's plan for tests, beside the file layer's fault plan.
//
// Programs leave it as it is, and every entry starts a real interpreter. A
// test sets simulate: then no process is started; each text handed over is
// kept in started, the start numbered failAt (1-based) fails as one for which
// no interpreter could be found, the one numbered shortAt as one the system
// had no resources for (EAGAIN), and when watchFile is set, its bytes at the
// moment of each start are kept in watched, so a test sees what a run had
// recorded before each entry; with record set, each start is noted there
// among the file layer's changes.
#pragma once

#include "files/file_record.h"

#include <string>
#include <vector>

struct ProcessLayer {
    bool simulate = false;
    long failAt = 0;
    long shortAt = 0;
    std::vector<std::string> started;
    std::string watchFile;
    std::vector<std::string> watched;
    FileRecord* record = nullptr;
};
