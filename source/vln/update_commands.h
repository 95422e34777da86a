// The update commands: one table of keyword, code and handler.
//
// The parser matches a line's token against these keywords; the update loop
// runs the handler of the one it matched. Tests, the fuzz targets and the
// fuzzers' dictionary take the keywords from here, so a new command is one
// row of the table, its code and its handler.
#pragma once

#include <span>
#include <string_view>

struct Editor;
struct UpdateLine;

// In this order; the values mean nothing outside the editor. None is a blank
// line and Unrecognized a token that is not a keyword: neither is in the table.
enum class CommandCode { None, Unrecognized, LL, LR, LIB, LIA, LD, FS, CS, Comment };

struct UpdateCommand {
    std::string_view keyword; // upper case; a line's token matches it in any case
    CommandCode code;
    void (*run)(Editor& editor, const UpdateLine& line);
};

// Every keyword, in the order the parser tries them.
std::span<const UpdateCommand> updateCommands();
