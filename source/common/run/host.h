// What a run of either program works through: its console, its heap, its
// file calls, its process layer and its clock, and how long it waits for
// another run's lock. main makes the real one; tests make one that captures
// output, fails a chosen allocation or file call (with file calls of their
// own, tests/file_faults.h), counts the processes a run would start, gives
// up waiting sooner, or lets time pass without waiting.
#pragma once

#include "console/console.h"
#include "files/file_layer.h"
#include "lines/heap.h"
#include "run/clock.h"
#include "run/process_layer.h"

// A run waits at most this long for the lock of the file it writes.
constexpr long LOCK_WAIT_MILLISECONDS = 30000;

struct Host {
    Console console;
    Heap heap;
    FileCalls files = SYSTEM_FILE_CALLS;
    ProcessLayer processes;
    Clock clock;
    long lockWaitMilliseconds = LOCK_WAIT_MILLISECONDS;
};
