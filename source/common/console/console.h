// Console output of both programs.
//
// Every message is formatted whole and written at once, so it is on the
// console (or in the pipe) before the program goes on: nothing waits in a
// buffer when a child process starts or the program ends. Texts are byte
// ranges, so a line with a NUL byte in it is shown whole, and an absent text
// shows as "(null)"; a format whose directives do not match its values does
// not compile. Write errors are ignored: a console that is gone (a
// reader of the pipe that went away) changes neither the run nor its exit code.
//
// After a message that says a file failed, one line on standard error names
// the file and the system's reason; and vln names there each update line it
// did not carry out. Nothing else is written there.
//
// A quiet run (option q) writes no message of a run that goes well: those
// messages go through consoleNote, which drops them then; failures, and what
// a run was asked to show, go through consolePrint.
#pragma once

#include "console/console_calls.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

struct Console {
    int outFd = 1;
    int inFd = 0;
    int errFd = 2;
    ConsoleCalls calls = SYSTEM_CONSOLE_CALLS;
    bool quiet = false; // consoleNote writes nothing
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

// The kind of directive a value of type T answers: a char %c, any other
// integer %d, anything else (texts) %s.
template <typename T> consteval FormatArg::Kind formatKindOf() {
    using Value = std::decay_t<T>;
    if constexpr (std::is_same_v<Value, char>) {
        return FormatArg::Kind::Character;
    } else if constexpr (std::is_integral_v<Value>) {
        return FormatArg::Kind::Number;
    } else {
        return FormatArg::Kind::Text;
    }
}

// True when the format's directives (%s, %d, %Nd, %c; %% is not a directive)
// take exactly these kinds of values, in this order.
consteval bool formatMatches(const char* format, const FormatArg::Kind* kinds, std::size_t count) {
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%' || *++p == '%') {
            continue;
        }
        while (*p >= '0' && *p <= '9') {
            p++;
        }
        const FormatArg::Kind kind = *p == 's'   ? FormatArg::Kind::Text
                                     : *p == 'd' ? FormatArg::Kind::Number
                                     : *p == 'c' ? FormatArg::Kind::Character
                                                 : throw "unknown directive";
        if (next == count || kinds[next++] != kind) {
            return false;
        }
    }
    return next == count;
}

// A format for values of the given kinds, checked where it is written: a
// literal whose directives do not match its values does not compile.
template <FormatArg::Kind... KINDS> struct ConsoleFormat {
    const char* text;
    consteval ConsoleFormat(const char* format) : text(format) {
        constexpr FormatArg::Kind kinds[sizeof...(KINDS) + 1] = {KINDS..., FormatArg::Kind::Text};
        if (!formatMatches(format, kinds, sizeof...(KINDS))) {
            throw "the format's directives do not match its values";
        }
    }
};

// The format for these values; the values alone decide the kinds.
template <typename... Values> using FormatFor = ConsoleFormat<formatKindOf<Values>()...>;

// Formats and writes one message; call it through consolePrint, which checks
// the format first.
void consolePrintArgs(Console& console, const char* format, std::initializer_list<FormatArg> args);

template <typename... Values>
void consolePrint(Console& console, FormatFor<Values...> format, const Values&... values) {
    consolePrintArgs(console, format.text, {FormatArg(values)...});
}

// A message of a run that goes well (the banner, a step reached, the end
// reached): as consolePrint, but not written in a quiet run.
template <typename... Values>
void consoleNote(Console& console, FormatFor<Values...> format, const Values&... values) {
    if (!console.quiet) {
        consolePrintArgs(console, format.text, {FormatArg(values)...});
    }
}

void consoleWrite(Console& console, std::string_view bytes);
// Writes the bytes, a whole line, to standard error.
void consoleWriteError(Console& console, std::string_view line);
// Writes "PROGRAM: NAME: REASON\n" to standard error.
void consoleReason(Console& console, const char* program, const char* name,
                   std::string_view reason);

// Waits for one keystroke from standard input, without echo, when it is a
// terminal; a function or cursor key's escape sequence is taken whole (on
// Windows: its two codes). When standard input is not a terminal, or cannot be
// read, returns at once. Goes through ConsoleCalls.waitForKey.
void waitForKey(Console& console);
