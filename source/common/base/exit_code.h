// Process exit codes of both programs, and the exception that carries a
// fatal one up to main.
//
// A fatal condition prints its message where it happens, then throws ExitNow
// with its code; main (or an in-process test) catches it and turns it into
// the process exit. Codes 12 to 15 mean different things in the two
// programs, so each meaning has its own name for the same value.
#pragma once

enum class ExitCode : int {
    Normal = 0,
    SomeNotExecuted = 1, // vln: output written, some update lines not carried out
    NoNewUpdates = 1,    // tsy: nothing new to run, log not written
    NotesShown = 2,
    SomeFailed = 3, // tsy ,r: some entries failed, were not recorded and run again
    NoNodeMemory = 10,
    NoTextMemory = 11,
    SourceUnreadable = 12,  // vln: the source could not be opened or read
    ControlUnreadable = 12, // tsy: the control file could not be opened or read
    SourceEmpty = 13,       // vln
    LogFailed = 13,         // tsy: the log could not be opened, read, locked or written
    UpdateUnreadable = 14,  // vln: the update file could not be opened or read
    OutputUnwritable = 15,  // vln
    Usage = 16,
};

struct ExitNow {
    ExitCode code;
};
