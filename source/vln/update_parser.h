// The update-command file's line format: a command token and its argument.
//
// Leading spaces and newlines are skipped; the token runs to the next space or
// newline (a tab or a CR belongs to it); after the one space that ends it the
// rest of the line, up to its newline, is the argument, spaces and all. The
// token is matched against the keywords as a whole, in any ASCII letter case.
//
// A line is parsed once, as it is read: the parse is a small record of where
// the token and the argument lie in the line and which row of the command
// table the token named, which the update loop keeps beside the line's bytes
// until it runs the line, and then lays over them as an UpdateLine.
#pragma once

#include "text/text_file.h"
#include "update_commands.h"

#include <cstdint>
#include <span>
#include <string_view>

// The row number of a line whose token is no keyword, or that has none.
constexpr std::uint8_t NO_COMMAND = 0xFF;

// Where a line's parts lie, as offsets into the line. Both the token and the
// argument are never empty where they are present: an empty range is an
// absent one.
struct UpdateParse {
    std::uint16_t tokenStart = 0;
    std::uint16_t tokenEnd = 0; // equal to tokenStart: no token, a blank line
    std::uint16_t argumentStart = 0;
    std::uint16_t argumentEnd = 0;     // equal to argumentStart: no argument
    std::uint8_t command = NO_COMMAND; // the row of updateCommands() the token named
};

// A parsed line laid over its bytes. Both texts lie in the line's buffer and
// stay valid until the next line is read into it; the argument may be
// changed in place (the finds upper-case it). An absent text has no data
// (prints "(null)").
struct UpdateLine {
    const UpdateCommand* command = nullptr; // the table's row; none for a blank or unknown token
    std::string_view commandToken;          // as written; absent only for a blank line
    std::span<char> commandArgument;        // absent when the line has none
};

inline std::string_view argumentText(std::span<const char> argument) {
    return std::string_view(argument.data(), argument.size());
}

// Never fails and prints nothing. The buffer's bytes are left as read.
UpdateParse parseUpdateLine(const LineBuffer& commandLine);
// The row a parsed line's token named, or none.
const UpdateCommand* commandOf(const UpdateParse& parse);
// The argument's bytes in the line's text; absent when it has none.
std::string_view argumentIn(std::string_view text, const UpdateParse& parse);
// The parse laid over the text it was made of (or a copy of that text).
UpdateLine updateLineIn(char* text, const UpdateParse& parse);
