// The command-line arguments after the program name, spelled as the file
// layer and the command interpreter take them. On POSIX systems that is argv
// itself. On Windows the command line is read again in the console's code
// page: the C runtime spells argv in the ANSI code page, in which a name typed
// at the console with letters beyond ASCII would not find its file.
#pragma once

#include <span>
#include <string>
#include <vector>

// Holds the converted words for as long as the run uses them.
struct ProgramArguments {
    std::vector<std::string> texts;
    std::vector<const char*> words;
};

std::span<const char* const> programArguments(int argc, char** argv, ProgramArguments& kept);

// argv after the program name; none when argv holds not even the name (a
// program can be started with an empty argv).
inline std::span<const char* const> wordsAfterName(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) {
        return {};
    }
    return std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
}
