// What a run of either program works through: its console, its heap and its
// file layer. main makes the real one; tests make one that captures output
// or fails a chosen allocation or file call.
#pragma once

#include "console.h"
#include "file_layer.h"
#include "heap.h"

struct Host {
    Console console;
    Heap heap;
    FileLayer files;
};
