// The table from command code to command.
#include "update_dispatch.h"

#include "edit_commands.h"
#include "find_commands.h"

void reportUnrecognized(Editor& editor, const UpdateLine& line) {
    editor.cursor.found = false;
    editor.notExecuted++;
    consolePrint(editor.host->console, "Unrecognized command:\n%s %s\n",
                 {line.commandToken, argumentText(line.commandArgument)});
}

void runUpdateLine(Editor& editor) {
    const UpdateLine line = parseUpdateLine(editor.commandLine);
    const std::string_view token = line.commandToken;
    switch (line.code) {
    case CommandCode::None:
    case CommandCode::Comment:
        break;
    case CommandCode::Unrecognized:
        reportUnrecognized(editor, line);
        break;
    case CommandCode::LL:
        locateLine(editor, line.commandArgument);
        break;
    case CommandCode::FS:
        findString(editor, line.commandArgument);
        break;
    case CommandCode::LR:
        replaceLine(editor, token, line.commandArgument);
        break;
    case CommandCode::LIB:
        insertBefore(editor, token, line.commandArgument);
        break;
    case CommandCode::LIA:
        insertAfter(editor, token, line.commandArgument);
        break;
    case CommandCode::LD:
        deleteLine(editor, token);
        break;
    case CommandCode::CS:
        changeString(editor, token, line.commandArgument);
        break;
    }
}
