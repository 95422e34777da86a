// Formatting and writing of console messages.
#include "console/console.h"

#include <cerrno>
#include <cstring>

// Formats console messages and writes them through the calls held in a Console. consolePrintArgs
// builds the whole message in one string, with appendArg turning values into text, and passes it
// to consoleWrite, while consoleReason builds its own line for errFd. Both paths end in writeAll,
// which repeats short writes. A FormatArg made from a null pointer keeps a view without data,
// which appendArg shows as "(null)".
FormatArg::FormatArg(const char* value) : kind(Kind::Text) {
    if (value != nullptr) {
        text = std::string_view(value, std::strlen(value));
    }
}

static void writeAll(const ConsoleCalls& calls, int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        long written = calls.write(calls.context, fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop too, since a call that makes no progress could repeat forever.
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void consoleWrite(Console& console, std::string_view bytes) {
    int error = errno; // a failed console write leaves the caller's errno alone
    writeAll(console.calls, console.outFd, bytes);
    errno = error;
}

void consoleWriteError(Console& console, std::string_view line) {
    int error = errno;
    writeAll(console.calls, console.errFd, line);
    errno = error;
}

void consoleReason(Console& console, const char* program, const char* name,
                   std::string_view reason) {
    std::string line = std::string(program) + ": " + (name != nullptr ? name : "(null)") + ": ";
    line += reason;
    line += "\n";
    consoleWriteError(console, line);
}

void waitForKey(Console& console) {
    console.calls.waitForKey(console.calls.context, console.inFd);
}

static void appendArg(std::string& out, const FormatArg& arg, int width) {
    std::string piece;
    if (arg.kind == FormatArg::Kind::Text) {
        // The pointer is tested, not the length, so an empty text that has data prints as nothing.
        piece = arg.text.data() == nullptr ? std::string_view("(null)") : arg.text;
    } else if (arg.kind == FormatArg::Kind::Number) {
        piece = std::to_string(arg.number);
    } else {
        piece.assign(1, static_cast<char>(arg.number));
    }
    // Pads on the left and never cuts: 42 at width 4 gets two spaces, "abcd" at width 3 stays
    // whole.
    if (static_cast<int>(piece.size()) < width) {
        out.append(static_cast<std::size_t>(width) - piece.size(), ' ');
    }
    out += piece;
}

void consolePrintArgs(Console& console, const char* format, std::initializer_list<FormatArg> args) {
    std::string out;
    const FormatArg* next = args.begin();
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        p++;
        if (*p == '%') {
            out += '%';
            continue;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p++ - '0');
        }
        if (*p == '\0' || next == args.end()) {
            break; // a directive without a value: a fault of the caller
        }
        // The directive's letter is not looked at; the value's own kind decides how it prints.
        appendArg(out, *next++, width);
    }
    consoleWrite(console, out);
}
