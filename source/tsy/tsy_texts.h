// The fixed texts of tsy: banner, notes screen, usage text, help, and every
// message a run prints. Each message's format is checked against the kinds
// of values it takes where it is written here, and every use against them.
#pragma once

#include "console/console.h"
#include "run/help_request.h"
#include "run/notes_screen.h"

extern const NotesScreen TSY_NOTES;
extern const TextLines TSY_USAGE;
extern const TextLines TSY_HELP;

// The name a reason line starts with.
extern const char* const TSY_NAME;

// The run: options, the control file, each entry, the end.
extern const FormatFor<char> TSY_UNKNOWN_OPTION;
extern const FormatFor<const char*> TSY_CONTROL_NOT_FOUND;
extern const FormatFor<const char*> TSY_CANNOT_READ;
extern const FormatFor<> TSY_LOOKING;
extern const FormatFor<const char*> TSY_PENDING;
extern const FormatFor<const char*> TSY_APPLYING;
extern const FormatFor<const char*> TSY_CANNOT_EXECUTE;
extern const FormatFor<int> TSY_EXIT_STATUS;
extern const FormatFor<> TSY_NOTHING_NEW;
extern const FormatFor<> TSY_SOME_FAILED;
extern const FormatFor<> TSY_COMPLETE;

// The log.
extern const FormatFor<const char*> TSY_LOG_WILL_BE_CREATED;
extern const FormatFor<const char*> TSY_LOG_IN_USE;

// Why a log cannot be used, each followed by a reason line.
enum class LogFailure : unsigned char {
    HeldByStartingRun, // the run that started this one holds it
    CannotOpen,
    CannotRead,
    CannotWrite,
};
// One message for each failure, in the order above.
extern const FormatFor<const char*> TSY_LOG_FAILURES[4];
