// Holding back the signals that would end a program while it replaces a file.
//
// Interrupt, hang-up, termination, quit and broken-pipe signals are blocked
// while a hold is in place, so that the run either finishes the replacement or
// cleans up; a signal that came in the meantime takes effect when the hold is
// released. On Windows Ctrl+C and Ctrl+Break are held back the same way.
#pragma once

void holdSignals(bool hold);

// Holds the signals for as long as the value lives, also when the scope is
// left by an exception.
struct SignalHold {
    SignalHold() { holdSignals(true); }
    ~SignalHold() { holdSignals(false); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};
