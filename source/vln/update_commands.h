// The update commands: one table of keyword, kind and handler.
//
// The parser matches a line's token against these keywords and gives the
// row's number; the update loop asks the row's kind whether the line is a
// find (whose argument the batch looks for ahead) or a comment, and runs
// the row's handler. Tests, the fuzz targets and the fuzzers' dictionary
// take the keywords from here, so a new command is one row of the table and
// its handler.
#pragma once

#include "line_match.h"

#include <cstdint>
#include <span>
#include <string_view>

struct Editor;
struct UpdateLine;

// What a command does, as the update loop needs to know it.
enum class CommandKind : unsigned char {
    FindAtStart,  // selects the first line that begins with the argument
    FindAnywhere, // selects the first line that holds the argument
    Edit,         // changes the line the last find selected
    Comment,      // does nothing
};

struct UpdateCommand {
    std::string_view keyword; // upper case; a line's token matches it in any case
    CommandKind kind;
    void (*run)(Editor& editor, const UpdateLine& line); // none for a comment
};

// Every keyword, in the order the parser tries them.
std::span<const UpdateCommand> updateCommands();

inline bool isFind(CommandKind kind) {
    return kind == CommandKind::FindAtStart || kind == CommandKind::FindAnywhere;
}

// The test a find command makes of a line.
inline FindKind findKindOf(CommandKind kind) {
    return kind == CommandKind::FindAtStart ? FindKind::LineStart : FindKind::Anywhere;
}
