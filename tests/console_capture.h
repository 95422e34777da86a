// A test's console: what a run writes is kept instead of shown, no key is
// waited for, and a chosen message fails as a failed allocation on its way
// to the console would.
#pragma once

#include "console/console.h"

#include <string>

struct ConsoleCapture {
    std::string output; // standard output
    std::string errors; // the reason lines of standard error
    long throwAt = 0;   // the message so numbered (1-based; 0: none) throws std::bad_alloc
    long writes = 0;    // messages written to standard output so far
};

// The console writes into capture from now on.
void captureConsole(Console& console, ConsoleCapture& capture);
// Standard output alone: it collects in output; the reason lines still go to
// standard error.
void captureOutput(Console& console, std::string& output);
