// What the end-to-end tests change when the programs under test are the
// Windows builds run under Wine (VT_UNDER_WINE): tsy's entries are then
// commands for Wine's cmd.exe, and what they write ends in CR LF.
#pragma once

#include <string>

#ifdef VT_UNDER_WINE
constexpr bool UNDER_WINE = true;
#else
constexpr bool UNDER_WINE = false;
#endif

// Inside a test: skips it under Wine, which has no POSIX descriptors, FIFOs,
// links or users; NEED_ROOT also where the test cannot make files of another
// user and run as one.
#define POSIX_ONLY()                                                                               \
    if (UNDER_WINE) {                                                                              \
        GTEST_SKIP() << "POSIX descriptors, FIFOs, links and users";                               \
    }

#define NEED_ROOT()                                                                                \
    POSIX_ONLY();                                                                                  \
    if (geteuid() != 0) {                                                                          \
        GTEST_SKIP() << "needs root: makes files of another user and runs as one";                 \
    }

// An entry that appends the word to ran.txt as one line. Wine's cmd.exe keeps
// an entry's final newline as part of its last word (the file name), so there
// the entry ends in "& rem", which takes it.
inline std::string appendEntry(const std::string& word) {
    return UNDER_WINE ? "echo " + word + ">>ran.txt& rem" : "echo " + word + " >> ran.txt";
}

// What entries of appendEntry leave in ran.txt, given as lines ending in "\n".
inline std::string appended(const std::string& lines) {
    if (!UNDER_WINE) {
        return lines;
    }
    std::string crlf;
    for (char c : lines) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}
