// One write to a console descriptor, as the platform makes it: the bytes go
// out as they are (no LF becomes CR LF), so both builds print the same bytes.
#pragma once

#include <cstddef>

// Bytes written, or -1 with errno set (EINTR when a signal came first).
long consoleWriteSome(int fd, const char* data, std::size_t size);
