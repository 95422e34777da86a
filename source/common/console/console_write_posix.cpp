// A console write on POSIX systems: write(2) on the descriptor.
#include "console/console_calls.h"

#include <unistd.h>

long systemConsoleWrite(void*, int fd, const char* data, std::size_t size) {
    return static_cast<long>(::write(fd, data, size));
}
