// A console write on POSIX systems: write(2) on the descriptor.
#include "console/console_write.h"

#include <unistd.h>

long consoleWriteSome(int fd, const char* data, std::size_t size) {
    return static_cast<long>(::write(fd, data, size));
}
