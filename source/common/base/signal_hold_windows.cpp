// Holding signals on Windows: a console control handler that takes Ctrl+C
// and Ctrl+Break while it is in place.
#include "base/signal_hold.h"

#include <atomic>
#include <windows.h>

namespace {

std::atomic<bool> breakCaught{false};

BOOL WINAPI holdBreak(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    breakCaught = true;
    return TRUE;
}

} // namespace

// One that came meanwhile ends the process on release, as it would have at once.
void systemHoldSignals(void*, bool hold) {
    if (hold) {
        breakCaught = false;
        SetConsoleCtrlHandler(holdBreak, TRUE);
        return;
    }
    SetConsoleCtrlHandler(holdBreak, FALSE);
    if (breakCaught) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}
