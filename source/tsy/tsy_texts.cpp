// The fixed texts of tsy, exactly as the program prints them.
#include "tsy_texts.h"

// Each entry carries its own line breaks, so a line added here needs its "\n" and its comma:
// without the comma two literals join and the count taken below drops by one.
static const char* const NOTES_TEXT[] = {
    "\nThis program was written to automate the process of updating\n",
    "PC's in a LAN environment.  It can be executed from OS/2 or DOS.\n",
    "TSY compares the entries in a server-based update control file\n",
    "to a log file on the PC.  If an entry is found in the control file\n",
    "that does not exist in the log file, that entry will be executed.\n",
    "TSY would normally be executed from a system login script to make\n",
    "sure that all PC's are kept current.  See the doc files for details.\n",
    "Return codes from TSY:\n",
    "  0 - Normal Update.  No errors.\n",
    "  1 - No updates to make\n",
    "  2 - Registration information was displayed (No execution)\n",
    " 10 - No memory available for linked list structure\n",
    " 11 - No memory available for data string\n",
    " 12 - Could not open control file\n",
    " 13 - Could not open output file\n",
};

// No commas here, unlike the arrays: the adjacent literals join into one string, with blank lines
// made by the leading "\n" of a piece.
static const char NOTICE_PAGE[] =
    "\nTessary is free software.  You may use, copy and share it without\n"
    "paying anything; no registration or fee is asked of anyone.\n"
    "\nTessary comes with no warranty of any kind.  Every entry of the\n"
    "control file runs on every machine that reads it, so keep a backup of\n"
    "the files your entries change: backing up your data is your own\n"
    "responsibility.\n"
    "\nComments and suggestions are welcome.  Please send them through the\n"
    "project's issue tracker.\n"
    "\n    The Vorlane and Tessary authors\n"
    "    Contact: the project's issue tracker\n"
    "\n";

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file. The count, 15 here, is taken while NOTES_TEXT is still an
// array, since a pointer to it no longer tells its length.
const NotesScreen TSY_NOTES = {
    "\nTessary. Version 1.1\n",
    NOTES_TEXT,
    static_cast<int>(sizeof NOTES_TEXT / sizeof NOTES_TEXT[0]),
    NOTICE_PAGE,
};

// Entries are pieces, not whole lines: the second to fourth together make two printed lines, the
// full stop being an entry of its own.
static const char* const USAGE_LINES[] = {
    "\nUPDATE[,i] <Control> <Log> \n",
    "    where [,i] displays program notes",
    "\n               and registration information",
    ".\n",
    "          <Control> is the update control file.\n",
    "          <Log>     is the local update log.\n",
};

const TextLines TSY_USAGE = textLinesOf(USAGE_LINES);

// The help: one line a row, so an option is one more row where it belongs.
static const char* const HELP_LINES[] = {
    "\nUsage: tsy <Control> <Log>\n",
    "       tsy ,l <Control> <Log>\n",
    "       tsy [,lqr] <Control> <Log>\n",
    "       tsy ,i\n",
    "       tsy --help\n",
    "       tsy --version\n",
    "\nRuns each line of <Control> that <Log> does not hold yet through the\n",
    "command interpreter and records it in <Log>, so that each line runs once\n",
    "on this machine however often tsy starts.\n",
    "\n",
    "  <Control>  the update control file, the same for every machine\n",
    "  <Log>      this machine's log of the lines that ran\n",
    "  ,l         lists what a run would apply now; runs nothing, writes nothing\n",
    "  ,q         quiet: no banner; only failures and Could not execute lines\n",
    "  ,r         a line that fails is not recorded, so it runs again next time\n",
    "The letters of the option word combine, in any order and case: ,rq\n",
    "  ,i         as the first argument: shows the program notes, nothing else\n",
    "  --help     shows this help\n",
    "  --version  shows the name and version\n",
    "\nExit codes:\n",
    "   0  at least one new line run and recorded (,l: something pending)\n",
    "   1  nothing new, the log not written (,l: nothing pending)\n",
    "   2  program notes shown\n",
    "   3  ,r: some lines failed and were not recorded; they run again\n",
    "  10  no memory for a line, or none to start an interpreter\n",
    "  11  no memory for a line's text\n",
    "  12  control file cannot be opened or read, or did not hold still\n",
    "  13  log cannot be opened, read or written, or is in use by another run\n",
    "  16  invalid command line\n",
    "\nThe manual page: man tsy\n",
};

const TextLines TSY_HELP = textLinesOf(HELP_LINES);

const char* const TSY_NAME = "tsy";

const FormatFor<char> TSY_UNKNOWN_OPTION = "Unknown option %c - ignored\n";
const FormatFor<const char*> TSY_CONTROL_NOT_FOUND = "\n\nFile %s not found.\n";
const FormatFor<const char*> TSY_CANNOT_READ = "\n\nError reading file %s.\n";
const FormatFor<> TSY_LOOKING = "Looking for updates...\n";
const FormatFor<const char*> TSY_PENDING = "Pending %s";
const FormatFor<const char*> TSY_APPLYING = "Applying %s";
const FormatFor<const char*> TSY_CANNOT_EXECUTE = "Could not execute %s";
const FormatFor<int> TSY_EXIT_STATUS = "  Exit status %d - it will run again.\n";
const FormatFor<> TSY_NOTHING_NEW = "No new updates found.\n";
const FormatFor<> TSY_SOME_FAILED = "Some updates failed; they will run again.\n";
const FormatFor<> TSY_COMPLETE = "Updates complete.\n";

const FormatFor<const char*> TSY_LOG_WILL_BE_CREATED = "%s not found.  It will be created.\n";
const FormatFor<const char*> TSY_LOG_IN_USE = "\n\nLog file %s is in use by another update run.\n";

const FormatFor<const char*> TSY_LOG_FAILURES[4] = {
    "\n\nLog file %s is in use by the update run that started this one.\n",
    "\n\nCould not open log file %s for output.\n",
    "\n\nError reading file %s.\n",
    "\n\nCould not write log file %s.\n",
};
static_assert(static_cast<int>(LogFailure::CannotWrite) == 3, "a message for every failure");
