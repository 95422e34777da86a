// What the fuzz targets share: files in memory and a check that fails loudly.
#pragma once

#include "memory_file.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Stops the run with a message, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Everything in the open file, from its start.
std::string memoryFileBytes(int fd);
// What reading the bytes as a text file must give: the first Ctrl-Z ends
// them, each CR LF is one newline.
std::string textModeContent(std::string_view bytes);
// What writing the content as a text file must give: each newline is CR LF.
std::string textModeBytes(std::string_view content);
