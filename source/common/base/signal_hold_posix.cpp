// Holding signals on POSIX systems: the process signal mask.
#include "base/signal_hold.h"

#include <csignal>

void systemHoldSignals(void*, bool hold) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    // Both programs ignore SIGPIPE from the start (program_start.h); it stays
    // in the set for a caller that has not.
    sigaddset(&set, SIGPIPE);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
