// The fixed texts of vln: the notes screen, whose title opens the banner,
// the usage text, the help, and every message a run prints or writes on
// standard error. Each message's format is checked against the kinds of
// values it takes where it is written here, and every use against them.
#pragma once

#include "console/console.h"
#include "run/help_request.h"
#include "run/notes_screen.h"

extern const NotesScreen VLN_NOTES;
extern const TextLines VLN_USAGE;
extern const TextLines VLN_HELP;

// The name a reason line starts with.
extern const char* const VLN_NAME;
// What a reason line shows for a name that is absent.
extern const char* const VLN_ABSENT_NAME;

// The run: options, the files, the summary box.
extern const FormatFor<char> VLN_UNKNOWN_OPTION;
extern const FormatFor<> VLN_CASE_SENSITIVE;
extern const FormatFor<> VLN_CASE_IGNORED;
extern const FormatFor<const char*> VLN_OUTPUT_IN_USE;
extern const FormatFor<const char*> VLN_CANNOT_OPEN_OUTPUT;
extern const FormatFor<const char*> VLN_CANNOT_WRITE_OUTPUT;
extern const FormatFor<const char*> VLN_SOURCE_NOT_FOUND;
extern const FormatFor<const char*> VLN_UPDATE_NOT_FOUND;
extern const FormatFor<const char*> VLN_CANNOT_READ;
extern const FormatFor<> VLN_SOURCE_EMPTY;
// The summary box, written a line at a time.
extern const FormatFor<> VLN_BOX_TOP;
extern const FormatFor<> VLN_BOX_SIDE;
extern const FormatFor<int> VLN_BOX_COUNT;
extern const FormatFor<> VLN_BOX_BOTTOM;

// The update lines: the finds, the edits, the lines not carried out.
extern const FormatFor<const char*, int, const char*> VLN_FOUND_AT_LINE;
extern const FormatFor<const char*, int, int, const char*> VLN_FOUND_IN_LINE;
extern const FormatFor<const char*> VLN_NOT_FOUND;
extern const FormatFor<> VLN_NO_FIND_BEFORE;
extern const FormatFor<const char*, const char*> VLN_NOT_EXECUTED;
extern const char* const VLN_NO_ARGUMENT_SHOWN; // LD's argument in that message
extern const FormatFor<const char*> VLN_REPLACED;
extern const FormatFor<const char*, const char*> VLN_INSERTED;
extern const char* const VLN_AFTER;
extern const char* const VLN_BEFORE;
extern const FormatFor<int, const char*> VLN_DELETED;
extern const FormatFor<> VLN_CHECK_DELIMITERS;
extern const FormatFor<const char*> VLN_SOURCE_STRING_NOT_FOUND;
extern const FormatFor<> VLN_RESULT_TOO_LONG;
extern const FormatFor<int, const char*, int, const char*> VLN_CHANGED;
extern const FormatFor<const char*, const char*> VLN_UNRECOGNIZED;
extern const FormatFor<> VLN_LINE_TOO_LONG;

// The preview's mark of a last line without a line end.
extern const char* const VLN_NO_NEWLINE_AT_END;

// The reason a reason line gives for an update line not carried out.
enum class NotCarriedOut : unsigned char;
const char* notCarriedOutReason(NotCarriedOut why);
