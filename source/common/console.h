// Console output of both programs.
//
// Every message is formatted whole and written at once, so it is on the
// console (or in the pipe) before the program goes on: nothing waits in a
// buffer when a child process starts or the program ends. Texts are byte
// ranges, so a line with a NUL byte in it is shown whole, and an absent text
// shows as "(null)". Write errors are ignored: a console that is gone (a
// reader of the pipe that went away) changes neither the run nor its exit code.
//
// After a message that says a file failed, one line on standard error names
// the file and the system's reason; nothing else is written there.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

struct Console {
    int outFd = 1;
    int inFd = 0;
    int errFd = 2;
    std::string* capture = nullptr;      // when set, output is collected here instead
    std::string* errorCapture = nullptr; // when set, the reason lines are collected here
    // For tests: the console write numbered throwAt (1-based; 0: none) throws
    // std::bad_alloc, as a failed allocation on the way to the console would.
    long throwAt = 0;
    long writes = 0;
};

// One value for a directive of consolePrint: %s takes a text (a string_view
// without data, or a null pointer, is absent), %d and %Nd a number, %c a
// character.
struct FormatArg {
    enum class Kind { Text, Number, Character };
    Kind kind;
    std::string_view text;
    long number = 0;

    FormatArg(const char* value);
    FormatArg(std::string_view value) : kind(Kind::Text), text(value) {}
    FormatArg(int value) : kind(Kind::Number), number(value) {}
    FormatArg(char value) : kind(Kind::Character), number(static_cast<unsigned char>(value)) {}
};

void consolePrint(Console& console, const char* format, std::initializer_list<FormatArg> args = {});
void consoleWrite(Console& console, std::string_view bytes);
// Writes "PROGRAM: NAME: REASON\n" to standard error, the reason being the
// system's text for the error number.
void consoleReason(Console& console, const char* program, const char* name, int error);

// Waits for one keystroke from standard input, without echo, when it is a
// terminal; a function or cursor key's escape sequence is taken whole (on
// Windows: its two codes). When standard input is no terminal, or cannot be
// read, returns at once.
void waitForKey(Console& console);
