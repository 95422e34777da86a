// What a run of either program works through: its console, its heap, its
// file layer, its process layer and its clock. main makes the real one; tests
// make one that captures output, fails a chosen allocation or file call,
// counts the processes a run would start, or lets time pass without waiting.
#pragma once

#include "clock.h"
#include "console.h"
#include "file_layer.h"
#include "heap.h"
#include "process_layer.h"

struct Host {
    Console console;
    Heap heap;
    FileLayer files;
    ProcessLayer processes;
    Clock clock;
};
