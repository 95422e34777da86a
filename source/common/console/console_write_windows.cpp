// A console write on Windows: WriteFile on the descriptor's handle, so that
// the C library's text mode never turns LF into CR LF.
#include "console/console_calls.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

long systemConsoleWrite(void*, int fd, const char* data, std::size_t size) {
    DWORD put = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &put, nullptr)) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(put);
}
