// Start-up and end of both programs on POSIX systems.
#include "run/program_start.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

static bool isClosed(int fd) {
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

static void openNullDevice(int fd) {
    // The lowest free number is taken, and the lower ones are open already.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

void prepareProcess() {
    // One look at all three: poll marks a number that is not open with
    // POLLNVAL, and with no events asked and no time to wait it never blocks.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool polled = ::poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; fd++) {
        bool closed = polled ? (standard[fd].revents & POLLNVAL) != 0 : isClosed(fd);
        if (closed) {
            openNullDevice(fd);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

// The sanitizers check for leaks and write their reports from exit handlers,
// and a coverage build writes its counts from them (VT_COVERAGE).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VT_COVERAGE)
#define VT_ORDINARY_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define VT_ORDINARY_EXIT 1
#endif
#endif

void endProcess(int code) {
#ifdef VT_ORDINARY_EXIT
    std::exit(code);
#else
    ::_exit(code);
#endif
}
