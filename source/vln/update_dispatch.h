// One update line from parse to effect: parse each piece once as it is read
// and tell where it stands in its line; later, with the piece in the command
// line buffer, run its row's handler or report it as unrecognized; and the
// count of the lines not carried out, each named on standard error.
//
// A line longer than 2047 characters arrives in pieces, and none of them is
// carried out: each is counted as not carried out and clears the found line,
// as an unrecognized command does, and the line is named once, by its first
// piece. A long line whose first piece reads as a comment or as blank is
// that as a whole, and none of its pieces counts.
#pragma once

#include "editor.h"
#include "update_parser.h"

// Why an update line was not carried out.
enum class NotCarriedOut : unsigned char {
    NotFound,            // a find matched no line
    NoLineSelected,      // an edit with no successful find before it
    NotInTheLine,        // CS: the string to change is not in the line, or not given
    UnrecognizedCommand, // the token is no command
    ResultTooLong,       // CS: the changed line would be longer than a line may be
    LineTooLong,         // the first piece of a line longer than 2047 characters
    LaterPiece,          // a later piece of that line: counted, the line named already
};

// Counts the update line and writes "vln: UPDATE:N: LINE: REASON" to
// standard error, in every mode; LINE is the line as it stands in the update
// file (a long line's first piece), without its line end.
void countNotCarriedOut(Editor& editor, NotCarriedOut why);

// Where a piece of the update file stands in its line.
enum class PieceKind : unsigned char {
    Line,          // a whole line, or the first piece of a long comment or blank line
    FirstOfLong,   // the first piece of a line longer than 2047 characters
    RestOfLong,    // a later piece of that line
    RestOfComment, // a later piece of a long comment or blank line
};

// What the pieces read so far leave for the next: whether it goes on a long
// line, and whether that line is a comment or blank.
struct LongLine {
    bool goesOn = false;
    bool comment = false;
};

// A piece as it was read: its parse and where it stands in its line.
struct UpdatePiece {
    UpdateParse parse;
    PieceKind kind = PieceKind::Line;
};

// Parses the piece just read into the buffer and tells its kind; after a
// piece of 2047 characters without a newline it reads ahead, as far as it
// needs, to tell whether the line is longer.
UpdatePiece parsePiece(LongLine& line, TextReader& reader, const LineBuffer& piece);

// Clears found, counts the line and reports it, in every mode.
void reportUnrecognized(Editor& editor, const UpdateLine& line);
// Runs the line in the command line buffer, parsed as given; blank and
// comment lines do nothing.
void runUpdateLine(Editor& editor, const UpdateParse& parse);
// Runs the piece in the command line buffer as its kind says.
void runUpdatePiece(Editor& editor, const UpdatePiece& piece);
