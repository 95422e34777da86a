// What a run of either program works through: its console, its heap, its
// file calls and its clock. main makes the real one; tests make one that
// captures output, fails a chosen allocation or file call (with file calls
// of their own, tests/file_faults.h), or lets time pass without waiting.
// (tsy's runs also start processes: runner.h.)
#pragma once

#include "base/clock.h"
#include "base/heap.h"
#include "console/console.h"
#include "files/file_layer.h"

struct Host {
    Console console;
    Heap heap;
    FileCalls files = SYSTEM_FILE_CALLS;
    ClockCalls clock = SYSTEM_CLOCK_CALLS;
};
