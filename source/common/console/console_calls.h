// The calls the console makes to the system, in one record a test may
// replace: writing bytes to a descriptor, and waiting for one key.
//
// A run's Console holds a copy of SYSTEM_CONSOLE_CALLS. A test copies it,
// points the entries it needs at its own functions and context at what they
// work on, and so keeps what a run writes, fails a chosen write, or answers
// the wait for a key at once.
#pragma once

#include <cstddef>

struct ConsoleCalls {
    void* context = nullptr;
    // Writes some of the bytes, as the platform writes to a console: no LF
    // becomes CR LF, so both builds print the same bytes. Bytes written, or
    // -1 with errno set (EINTR when a signal came first).
    long (*write)(void* context, int fd, const char* data, std::size_t size) = nullptr;
    // Waits for one keystroke on fd, without echo, when it is a terminal; a
    // function or cursor key's escape sequence is taken whole (on Windows:
    // its two codes). When fd is not a terminal, or cannot be read, returns at
    // once.
    void (*waitForKey)(void* context, int fd) = nullptr;
};

long systemConsoleWrite(void* context, int fd, const char* data, std::size_t size);
void systemWaitForKey(void* context, int fd);

inline constexpr ConsoleCalls SYSTEM_CONSOLE_CALLS = {nullptr, &systemConsoleWrite,
                                                      &systemWaitForKey};
