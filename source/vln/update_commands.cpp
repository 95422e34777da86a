// The table of update commands. The edit and find commands keep the
// parameters they need; the small adapters here hand them the parsed line's
// token and argument.
#include "update_commands.h"

#include "edit_commands.h"
#include "find_commands.h"
#include "update_parser.h"

#include <iterator>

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

constexpr UpdateCommand COMMANDS[] = {
    {"LL", CommandKind::FindAtStart, withArgument<locateLine>},
    {"LR", CommandKind::Edit, withTokenAndArgument<replaceLine>},
    {"LIB", CommandKind::Edit, withTokenAndArgument<insertBefore>},
    {"LIA", CommandKind::Edit, withTokenAndArgument<insertAfter>},
    {"LD", CommandKind::Edit, deleteWithToken},
    {"FS", CommandKind::FindAnywhere, withArgument<findString>},
    {"CS", CommandKind::Edit, withTokenAndArgument<changeString>},
    {"REM", CommandKind::Comment, nullptr},
    {"//", CommandKind::Comment, nullptr},
    {"/*", CommandKind::Comment, nullptr},
};

static_assert(std::size(COMMANDS) <= NO_COMMAND, "a parsed line keeps its row's number in a byte");

} // namespace

std::span<const UpdateCommand> updateCommands() {
    return COMMANDS;
}
