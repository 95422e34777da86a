// One keystroke from a terminal, raw and without echo.
//
// A key that sends an escape sequence (function and cursor keys) sends its
// bytes together; after an ESC the rest of the sequence is read with a short
// timeout, so a lone ESC key still ends the wait and no byte of a sequence is
// left behind for the shell.
//
// While the terminal is raw, a signal that ends the program (interrupt,
// termination, hang-up, quit) first puts the terminal's modes back, then ends
// the program as that signal does; one that was ignored at start stays so.
#include "console.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int ENDING_SIGNAL_COUNT = 4;

// What the handler restores: a signal handler takes no parameter, so the
// terminal and its modes wait here for the length of one wait.
int restoreFd = -1;
termios restoreModes{};

extern "C" void restoreAndEnd(int signal) {
    tcsetattr(restoreFd, TCSANOW, &restoreModes);
    // The handler was reset to the default on entry, and the signal is not
    // blocked in it: raising it again ends the program as it would have.
    raise(signal);
}

struct SavedHandlers {
    struct sigaction old[ENDING_SIGNAL_COUNT];
    bool replaced[ENDING_SIGNAL_COUNT] = {};
};

void catchEndingSignals(int fd, const termios& modes, SavedHandlers& saved) {
    restoreFd = fd;
    restoreModes = modes;
    struct sigaction restoring {};
    restoring.sa_handler = restoreAndEnd;
    restoring.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&restoring.sa_mask);
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) {
        if (sigaction(ENDING_SIGNALS[i], nullptr, &saved.old[i]) == 0 &&
            saved.old[i].sa_handler != SIG_IGN) {
            saved.replaced[i] = sigaction(ENDING_SIGNALS[i], &restoring, nullptr) == 0;
        }
    }
}

void releaseEndingSignals(const SavedHandlers& saved) {
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) {
        if (saved.replaced[i]) {
            sigaction(ENDING_SIGNALS[i], &saved.old[i], nullptr);
        }
    }
}

} // namespace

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
    SavedHandlers handlers;
    catchEndingSignals(fd, saved, handlers);
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        if (readByte(fd) == 0x1B) {
            consumeEscapeSequence(fd, raw);
        }
    }
    tcsetattr(fd, TCSANOW, &saved);
    releaseEndingSignals(handlers);
}
