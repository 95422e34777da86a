// Starting a program for a benchmark: its standard output thrown away, waited
// for, and timed from start to end.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
    double seconds = 0; // wall-clock time from the start to the end of the wait
    int code = -1;      // its exit code; -1 when it could not start or did not exit
};

// The program is looked for along PATH when args[0] holds no slash.
ChildRun runQuietly(const std::vector<std::string>& args);
