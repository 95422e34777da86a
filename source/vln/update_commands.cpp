// The table of update commands. The edit and find commands keep the
// parameters they need; the small adapters here hand them the parsed line's
// token and argument.
#include "update_commands.h"

#include "edit_commands.h"
#include "find_commands.h"
#include "update_parser.h"

namespace {

template <void (*FIND)(Editor&, std::span<char>)>
void withArgument(Editor& editor, const UpdateLine& line) {
    FIND(editor, line.commandArgument);
}

template <void (*EDIT)(Editor&, std::string_view, std::span<const char>)>
void withTokenAndArgument(Editor& editor, const UpdateLine& line) {
    EDIT(editor, line.commandToken, line.commandArgument);
}

void deleteWithToken(Editor& editor, const UpdateLine& line) {
    deleteLine(editor, line.commandToken);
}

void ignoreComment(Editor&, const UpdateLine&) {}

constexpr UpdateCommand COMMANDS[] = {
    {"LL", CommandCode::LL, withArgument<locateLine>},
    {"LR", CommandCode::LR, withTokenAndArgument<replaceLine>},
    {"LIB", CommandCode::LIB, withTokenAndArgument<insertBefore>},
    {"LIA", CommandCode::LIA, withTokenAndArgument<insertAfter>},
    {"LD", CommandCode::LD, deleteWithToken},
    {"FS", CommandCode::FS, withArgument<findString>},
    {"CS", CommandCode::CS, withTokenAndArgument<changeString>},
    {"REM", CommandCode::Comment, ignoreComment},
    {"//", CommandCode::Comment, ignoreComment},
    {"/*", CommandCode::Comment, ignoreComment},
};

} // namespace

std::span<const UpdateCommand> updateCommands() {
    return COMMANDS;
}
