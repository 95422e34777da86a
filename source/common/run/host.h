// What a run of either program works through: its console, its heap, its
// file layer and its clock, and how long it waits for another run's lock.
// main makes the real one; tests make one that captures output, fails a
// chosen allocation or file call, gives up waiting sooner, or lets time pass
// without waiting. (tsy's runs also start processes: runner.h.)
#pragma once

#include "console/console.h"
#include "files/file_layer.h"
#include "lines/heap.h"
#include "run/clock.h"

// A run waits at most this long for the lock of the file it writes.
constexpr long LOCK_WAIT_MILLISECONDS = 30000;

struct Host {
    Console console;
    Heap heap;
    FileLayer files;
    Clock clock;
    long lockWaitMilliseconds = LOCK_WAIT_MILLISECONDS;
};
