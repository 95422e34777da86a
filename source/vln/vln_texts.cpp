// The fixed texts of vln, exactly as the program prints them.
#include "vln_texts.h"

#include "update_dispatch.h"

// Holds the fixed strings behind vln's banner, notes screen and usage text; it is constant data
// with no functions. The arrays are local to this file, and the run reaches them only through two
// exported structs that pair each array with its element count. runVln prints the banner before it
// looks at any argument, then uses the notes and usage structs to answer requests, and the usage
// struct again when the command line is rejected.
static const char* const NOTES_TEXT[] = {
    "\nThis program was written to automate the process of updating ASCII\n",
    "configuration files (such as CONFIG.SYS) in a LAN environment.  It can\n",
    "be executed from OS/2 or DOS.\n",
    "\nVLN will accept a maximum line length of 2047 characters.  Longer\n",
    "lines will be truncated.  The maximum file size is determined by\n",
    "memory, which is usually a lot in OS/2.  DOS is limited to available\n",
    "real memory (VLN doesn't use extended or expanded memory.)\n\n",
    "Return codes from VLN:\n",
    "  0 - Normal Update.  No errors.\n",
    "  1 - The file was updated, but some commands were not executed.\n",
    "  2 - Registration information was displayed (No execution)\n",
    " 10 - No memory available for linked list structure\n",
    " 11 - No memory available for data string\n",
    " 12 - Could not open source file\n",
    " 13 - Source file is empty\n",
    " 14 - Could not open file of update commands\n",
    " 15 - Could not open output file\n",
    " 16 - Invalid parameters on the command line or help was displayed\n",
};

// One string, not an array: the adjacent literals are joined because no commas separate them, so
// this page needs no count beside it.
static const char NOTICE_PAGE[] =
    "\nVorlane is free software.  You may use, copy and share it without\n"
    "paying anything; no registration or fee is asked of anyone.\n"
    "\nVorlane comes with no warranty of any kind.  It changes files that\n"
    "your machines need to start, so keep a backup of every file before\n"
    "you update it: backing up your data is your own responsibility.\n"
    "\nComments and suggestions are welcome.  Please send them through the\n"
    "project's issue tracker.\n"
    "\n    The Vorlane and Tessary authors\n"
    "    Contact: the project's issue tracker\n"
    "\n";

// The initialisers are matched by position, so their order must follow the struct's members. The
// extern declaration in the header gives this const object external linkage; without it the name
// would stay local to this file.
const NotesScreen VLN_NOTES = {
    "\nVorlane. Version 1.0\n",
    NOTES_TEXT,
    static_cast<int>(sizeof NOTES_TEXT / sizeof NOTES_TEXT[0]),
    NOTICE_PAGE,
};

// An element is a piece of output, not always a whole line: the three from "[ i]" to the lone full
// stop print as one line, since only the last ends in a newline.
static const char* const USAGE_LINES[] = {
    "\nVLN[,cdr] <Source> <Update> [Output] \n",
    "    where [,c] makes the update case-sensitive.  The default is not.\n",
    "          [ d] displays detail for every update command.\n",
    "          [ i] displays program notes",
    " and registration information",
    ".\n",
    "          <Source> is the file you want to update.\n",
    "          <Update> contains the update commands.\n",
    "          [Output] is, optionally, the output file.\n",
    "Edit Commands in <Update>:\n",
    " LL <string>    Locate the line containing <string> beginning in column 1.\n",
    " FS <string>    Find the line containing <string> in any column.\n",
    " LR <string>    Replace the current line with <string>.\n",
    " LIB <string>   Insert a new line containing <string> before the current line.\n",
    " LIA <string>   Insert a new line containing <string> after the current line.\n",
    " LD             Delete the line found by the previous LL or FS.\n",
    " CS /<s1>/<s2>/ Change <s1> to <s2> in the current line. The delimiter\n",
    "                '/' is arbitrary, but cannot be part of <s1> or <s2>.\n",
    " REM or // or /* in column 1 denotes a comment line.\n",
    "Note: LR, LIB, LIA, LD, & CS must be preceeded by LL or FS.  Multiple\n",
    "      LIA's and LIB's may be used to insert blocks of lines.\n",
};

const TextLines VLN_USAGE = textLinesOf(USAGE_LINES);

// The help: one line a row, so an option is one more row where it belongs.
static const char* const HELP_LINES[] = {
    "\nUsage: vln [,cdpqu] <Source> <Update> [Output]\n",
    "       vln ,i\n",
    "       vln --help\n",
    "       vln --version\n",
    "\nCarries out the update commands of <Update> on <Source>, one line after\n",
    "another, and writes the result over <Source>, or to [Output] when given.\n",
    "\n",
    "  <Source>   the text file to update\n",
    "  <Update>   the update commands: LL, FS, LR, LIB, LIA, LD, CS; REM, //, /*\n",
    "  [Output]   the file the result goes to; <Source> itself when left out\n",
    "  ,c         finds tell capital letters from small ones (by default not)\n",
    "  ,d         shows each update line and what it did, then each output line\n",
    "  ,p         preview: writes no file, prints the changes as a unified diff\n",
    "  ,q         quiet: no banner; only a run that fails says so\n",
    "  ,u         the output's lines end in a line feed alone instead of CR LF\n",
    "  ,i         as the first argument: shows the program notes, nothing else\n",
    "  --help     shows this help\n",
    "  --version  shows the name and version\n",
    "The letters of the option word combine, in any order and case: ,du ,pq\n",
    "\nExit codes:\n",
    "   0  every update line carried out, output written\n",
    "   1  output written, but some update lines not carried out\n",
    "   2  program notes shown\n",
    "  10  no memory for a line\n",
    "  11  no memory for a line's text\n",
    "  12  source cannot be opened or read\n",
    "  13  source holds no line\n",
    "  14  update file cannot be opened or read\n",
    "  15  output cannot be opened or written, or is in use by another update run\n",
    "  16  invalid command line\n",
    "\nThe manual page: man vln\n",
};

const TextLines VLN_HELP = textLinesOf(HELP_LINES);

const char* const VLN_NAME = "vln";
const char* const VLN_ABSENT_NAME = "(null)";

const FormatFor<char> VLN_UNKNOWN_OPTION = "Unknown option %c - ignored\n";
const FormatFor<> VLN_CASE_SENSITIVE = "Case sensitive update.\n";
const FormatFor<> VLN_CASE_IGNORED = "NON-case sensitive update.\n";
const FormatFor<const char*> VLN_OUTPUT_IN_USE =
    "\n\nOutput file %s is in use by another update run.\n";
const FormatFor<const char*> VLN_CANNOT_OPEN_OUTPUT = "\n\nCould not open output file %s.\n";
const FormatFor<const char*> VLN_CANNOT_WRITE_OUTPUT = "\n\nCould not write output file %s.\n";
const FormatFor<const char*> VLN_SOURCE_NOT_FOUND = "\n\nFile %s not found.\n";
const FormatFor<const char*> VLN_UPDATE_NOT_FOUND = "\n\nFile <%s> not found.\n";
const FormatFor<const char*> VLN_CANNOT_READ = "\n\nError reading file %s.\n";
const FormatFor<> VLN_SOURCE_EMPTY = "Source file is empty.  Use COPY instead.\n";
const FormatFor<> VLN_BOX_TOP = "\n**************************************\n";
const FormatFor<> VLN_BOX_SIDE = "*                                    *\n";
const FormatFor<int> VLN_BOX_COUNT = "*  %3d commands were not executed.   *\n";
const FormatFor<> VLN_BOX_BOTTOM = "**************************************\n";

const FormatFor<const char*, int, const char*> VLN_FOUND_AT_LINE =
    "  Found ->%s<- at line %d:\n    ->%s\n";
const FormatFor<const char*, int, int, const char*> VLN_FOUND_IN_LINE =
    "  Found ->%s<- in line %d at column %d:\n  ->%s\n";
const FormatFor<const char*> VLN_NOT_FOUND = "  ->%s<- was not found.\n\n";
const FormatFor<> VLN_NO_FIND_BEFORE =
    "  Previous command was not a find (LL or FS), or was unsuccessful.\n";
const FormatFor<const char*, const char*> VLN_NOT_EXECUTED =
    "  The following command will not be executed:\n    ->%s %s\n\n";
const char* const VLN_NO_ARGUMENT_SHOWN = " ";
const FormatFor<const char*> VLN_REPLACED = "  Previous line replaced with:\n  ->%s\n";
const FormatFor<const char*, const char*> VLN_INSERTED =
    "  Following line inserted %s the previous line:\n  ->%s\n";
const char* const VLN_AFTER = "after";
const char* const VLN_BEFORE = "before";
const FormatFor<int, const char*> VLN_DELETED = "  Line %d deleted:\n  ->%s\n";
const FormatFor<> VLN_CHECK_DELIMITERS = "  Source string not found - check delimeters\n";
const FormatFor<const char*> VLN_SOURCE_STRING_NOT_FOUND = "  Source string not found:\n  ->%s<-\n";
const FormatFor<> VLN_RESULT_TOO_LONG = "  Result too long - line not changed\n";
const FormatFor<int, const char*, int, const char*> VLN_CHANGED =
    "  OLD (%4d)->%s  NEW (%4d)->%s\n";
const FormatFor<const char*, const char*> VLN_UNRECOGNIZED = "Unrecognized command:\n%s %s\n";
const FormatFor<> VLN_LINE_TOO_LONG = "  Line too long - not executed\n";

const char* const VLN_NO_NEWLINE_AT_END = "\n\\ No newline at end of file\n";

const char* notCarriedOutReason(NotCarriedOut why) {
    switch (why) {
    case NotCarriedOut::NotFound:
        return "not found";
    case NotCarriedOut::NoLineSelected:
        return "no line selected";
    case NotCarriedOut::NotInTheLine:
        return "not in the line";
    case NotCarriedOut::UnrecognizedCommand:
        return "unrecognized command";
    case NotCarriedOut::ResultTooLong:
        return "result too long";
    case NotCarriedOut::LineTooLong:
    case NotCarriedOut::LaterPiece:
        return "line too long";
    }
    return "not carried out";
}
