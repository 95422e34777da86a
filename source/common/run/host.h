// What a run of either program works through: its console, its heap, its
// file calls, its clock and its hold on signals. main makes the real one;
// tests make one that captures output, fails a chosen allocation or file
// call (with file calls of their own, tests/file_faults.h), lets time pass
// without waiting, or notes the holds on signals.
// (tsy's runs also start processes: runner.h.)
#pragma once

#include "base/clock.h"
#include "base/heap.h"
#include "base/signal_hold.h"
#include "console/console.h"
#include "files/file_layer.h"

struct Host {
    Console console;
    Heap heap;
    FileCalls files = SYSTEM_FILE_CALLS;
    ClockCalls clock = SYSTEM_CLOCK_CALLS;
    SignalCalls signals = SYSTEM_SIGNAL_CALLS;
};
