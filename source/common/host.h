// What a run of either program works through: its console, its heap, its
// file layer and its process layer. main makes the real one; tests make one
// that captures output, fails a chosen allocation or file call, or counts
// the processes a run would start.
#pragma once

#include "console.h"
#include "file_layer.h"
#include "heap.h"
#include "process_layer.h"

struct Host {
    Console console;
    Heap heap;
    FileLayer files;
    ProcessLayer processes;
};
