// One keystroke from the Windows console, without echo.
//
// _getch gives an extended key (a function or cursor key) as two codes, 0 or
// 0xE0 and then the key's own; both are taken, so one key ends the wait and
// nothing is left behind for the command prompt. When standard input is no
// console (a file, a pipe, NUL) there is no wait.
#include "console/console_calls.h"

#include <conio.h>
#include <io.h>
#include <windows.h>

void systemWaitForKey(void*, int fd) {
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        return;
    }
    int key = _getch();
    if (key == 0 || key == 0xE0) {
        _getch();
    }
}
