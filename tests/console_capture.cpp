// A test's console calls: writes kept in strings, and no wait for a key.
#include "console_capture.h"

#include <new>

namespace {

// Gives a Console one of two sets of calls in place of its own: one keeps both streams apart in a
// ConsoleCapture, the other collects standard output in a string. The set holds a bare pointer to
// the caller's object, which must outlive the console's writes.
constexpr int STANDARD_OUTPUT = 1;

long writeCaptured(void* context, int fd, const char* data, std::size_t size) {
    ConsoleCapture& capture = *static_cast<ConsoleCapture*>(context);
    if (fd != STANDARD_OUTPUT) {
        capture.errors.append(data, size);
        return static_cast<long>(size);
    }
    // Counted before the comparison, so throwAt 1 fails the first message; the throw precedes the
    // append, so that message is not kept.
    if (++capture.writes == capture.throwAt) {
        throw std::bad_alloc();
    }
    capture.output.append(data, size);
    return static_cast<long>(size);
}

long writeOutput(void* context, int fd, const char* data, std::size_t size) {
    if (fd != STANDARD_OUTPUT) {
        return systemConsoleWrite(nullptr, fd, data, size);
    }
    static_cast<std::string*>(context)->append(data, size);
    return static_cast<long>(size);
}

void noKey(void*, int) {}

} // namespace

void captureConsole(Console& console, ConsoleCapture& capture) {
    console.calls = ConsoleCalls{&capture, &writeCaptured, &noKey};
}

void captureOutput(Console& console, std::string& output) {
    console.calls = ConsoleCalls{&output, &writeOutput, &noKey};
}
