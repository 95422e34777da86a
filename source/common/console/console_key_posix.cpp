// One keystroke from a terminal, raw and without echo.
//
// A key that sends an escape sequence (function and cursor keys) sends its
// bytes together; after an ESC the rest of the sequence is read with a short
// timeout, so a lone ESC key still ends the wait and no byte of a sequence is
// left behind for the shell.
//
// While the terminal is raw, every signal that would end the program and
// can be caught first puts the terminal's modes back, then ends the program
// as that signal does; one that was ignored at start stays so. Ctrl-Z
// (SIGTSTP) puts the modes back while the program is stopped, and SIGCONT
// takes the key's modes again, so the wait goes on where it was.
#include "console/console_calls.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals whose default action ends the program, apart from the real-time
// ones (SIGRTMIN to SIGRTMAX, which end it too).
const int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// What the handlers restore and take again: a signal handler takes no
// parameter, so the terminal and its modes wait here for the length of one
// wait. keyStage picks the key's modes of the moment: 0 while waiting for the
// key, 1 while reading the rest of an escape sequence.
int restoreFd = -1;
termios restoreModes{};
termios keyModes[2]{};
volatile sig_atomic_t keyStage = 0;

extern "C" void restoreAndEnd(int signal) {
    tcsetattr(restoreFd, TCSANOW, &restoreModes);
    // The handler was reset to the default on entry, and the signal is not
    // blocked in it: raising it again ends the program as it would have.
    raise(signal);
}

// Only in the foreground: a job continued in the background leaves the
// terminal to the shell, and takes the modes when it is brought back.
void takeKeyModes() {
    if (tcgetpgrp(restoreFd) == getpgrp()) {
        tcsetattr(restoreFd, TCSANOW, &keyModes[keyStage]);
    }
}

extern "C" void takeKeyModesAgain(int) {
    int error = errno;
    takeKeyModes();
    errno = error;
}

// Stops as SIGTSTP would, with the terminal as it was; when continued, the
// handler is put back and SIGCONT's handler has taken the key's modes again.
extern "C" void restoreAndStop(int signal) {
    int error = errno;
    tcsetattr(restoreFd, TCSANOW, &restoreModes);
    struct sigaction stopping {};
    struct sigaction mine {};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    sigaction(signal, &stopping, &mine);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal); // stops here; where nobody could continue it, it does not stop
    sigaction(signal, &mine, nullptr);
    takeKeyModes();
    errno = error;
}

struct SavedHandlers {
    int signals[NSIG];
    struct sigaction old[NSIG];
    int count = 0;
};

// Puts the handler on the signal unless the signal was ignored at start.
void catchSignal(int signal, void (*handler)(int), int flags, SavedHandlers& saved) {
    struct sigaction catching {};
    catching.sa_handler = handler;
    catching.sa_flags = flags;
    sigemptyset(&catching.sa_mask);
    if (saved.count == NSIG) {
        return;
    }
    struct sigaction& old = saved.old[saved.count];
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
        sigaction(signal, &catching, nullptr) == 0) {
        saved.signals[saved.count++] = signal;
    }
}

void catchSignals(int fd, const termios& modes, const termios& raw, SavedHandlers& saved) {
    restoreFd = fd;
    restoreModes = modes;
    keyModes[0] = raw;
    keyModes[1] = raw;
    keyModes[1].c_cc[VMIN] = 0;
    keyModes[1].c_cc[VTIME] = 1; // tenths of a second
    keyStage = 0;
    for (int signal : ENDING_SIGNALS) {
        catchSignal(signal, restoreAndEnd, SA_RESETHAND | SA_NODEFER, saved);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++) {
        catchSignal(signal, restoreAndEnd, SA_RESETHAND | SA_NODEFER, saved);
    }
#endif
    catchSignal(SIGTSTP, restoreAndStop, SA_RESTART, saved);
    catchSignal(SIGCONT, takeKeyModesAgain, SA_RESTART, saved);
}

void releaseSignals(const SavedHandlers& saved) {
    for (int i = 0; i < saved.count; i++) {
        sigaction(saved.signals[i], &saved.old[i], nullptr);
    }
}

int readByte(int fd) {
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : -1;
}

void consumeEscapeSequence(int fd) {
    keyStage = 1;
    tcsetattr(fd, TCSANOW, &keyModes[1]);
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

} // namespace

void systemWaitForKey(void*, int fd) {
    termios saved{};
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SavedHandlers handlers;
    catchSignals(fd, saved, raw, handlers);
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        if (readByte(fd) == 0x1B) {
            consumeEscapeSequence(fd);
        }
    }
    tcsetattr(fd, TCSANOW, &saved);
    releaseSignals(handlers);
}
