// Holding back the signals that would end a program while it replaces a file.
//
// Interrupt, hang-up, termination, quit and broken-pipe signals are blocked
// while a hold is in place, so that the run either finishes the replacement or
// cleans up; a signal that came in the meantime takes effect when the hold is
// released. On Windows Ctrl+C and Ctrl+Break are held back the same way.
//
// The hold asks the system through one record of calls that a test may
// replace: a run's Host holds a copy of SYSTEM_SIGNAL_CALLS; a test copies
// it, points hold at its own function and context at what it records.
#pragma once

struct SignalCalls {
    void* context = nullptr;
    // Blocks the signals above when hold is true, lets them in again (and so
    // lets one that came meanwhile take effect) when it is false.
    void (*hold)(void* context, bool hold) = nullptr;
};

void systemHoldSignals(void* context, bool hold);

inline constexpr SignalCalls SYSTEM_SIGNAL_CALLS = {nullptr, &systemHoldSignals};

// Holds the signals for as long as the value lives, also when the scope is
// left by an exception.
struct SignalHold {
    explicit SignalHold(const SignalCalls& signals) : calls(signals) {
        calls.hold(calls.context, true);
    }
    ~SignalHold() { calls.hold(calls.context, false); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    const SignalCalls& calls;
};
