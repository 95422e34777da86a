// One keystroke from a terminal, raw and without echo.
//
// A key that sends an escape sequence (function and cursor keys) sends its
// bytes together; after an ESC the rest of the sequence is read with a short
// timeout, so a lone ESC key still ends the wait and no byte of a sequence is
// left behind for the shell.
#include "console.h"

#include <termios.h>
#include <unistd.h>

static int readByte(int fd) {
    unsigned char byte = 0;
    ssize_t got = ::read(fd, &byte, 1);
    return got == 1 ? byte : -1;
}

static void consumeEscapeSequence(int fd, termios& raw) {
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1; // tenths of a second
    tcsetattr(fd, TCSANOW, &raw);
    int byte = readByte(fd);
    if (byte != '[' && byte != 'O') {
        return; // a lone ESC, or ESC with one more byte (Alt+key)
    }
    int count = 0;
    do {
        byte = readByte(fd);
        count++;
    } while (byte >= 0 && (byte < 0x40 || byte > 0x7E) && count < 32);
}

void waitForKey(Console& console) {
    int fd = console.inFd;
    termios saved{};
    if (console.capture != nullptr || !isatty(fd) || tcgetattr(fd, &saved) != 0) {
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        if (readByte(fd) == 0x1B) {
            consumeEscapeSequence(fd, raw);
        }
    }
    tcsetattr(fd, TCSANOW, &saved);
}
