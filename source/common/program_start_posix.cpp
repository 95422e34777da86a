// Start-up of both programs on POSIX systems.
#include "program_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static void openWhenClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    // The lowest free number is taken, and the lower ones are open already.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

void prepareProcess() {
    for (int fd = 0; fd <= 2; fd++) {
        openWhenClosed(fd);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}
