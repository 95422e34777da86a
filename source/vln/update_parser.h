// The update-command file's line format: a command token and its argument.
//
// Leading spaces and newlines are skipped; the token runs to the next space or
// newline (a tab or a CR belongs to it); after the one space that ends it the
// rest of the line, up to its newline, is the argument, spaces and all. The
// token is matched against the keywords as a whole, in any ASCII letter case.
#pragma once

#include "text/text_file.h"
#include "update_commands.h"

#include <span>
#include <string_view>

// A parsed line. Both texts lie in the command line's buffer and stay valid
// until the next line is read into it; the argument may be changed in place
// (the finds upper-case it). An absent text has no data (prints "(null)").
struct UpdateLine {
    CommandCode code = CommandCode::None;
    const UpdateCommand* command = nullptr; // the table's row; none for None and Unrecognized
    std::string_view commandToken;          // as written; absent only for None
    std::span<char> commandArgument;        // absent when the line has none
};

inline std::string_view argumentText(std::span<const char> argument) {
    return std::string_view(argument.data(), argument.size());
}

// Never fails and prints nothing. The buffer's bytes are left as read.
UpdateLine parseUpdateLine(LineBuffer& commandLine);
