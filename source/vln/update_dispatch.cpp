// One update line from parse to effect: the parser finds the line's row of
// the command table, and the row's handler runs it.
#include "update_dispatch.h"

void reportUnrecognized(Editor& editor, const UpdateLine& line) {
    editor.cursor.found = false;
    editor.notExecuted++;
    consoleNote(editor.host->console, "Unrecognized command:\n%s %s\n", line.commandToken,
                 argumentText(line.commandArgument));
}

void runUpdateLine(Editor& editor) {
    const UpdateLine line = parseUpdateLine(editor.commandLine);
    if (line.command != nullptr) {
        line.command->run(editor, line);
    } else if (line.code == CommandCode::Unrecognized) {
        reportUnrecognized(editor, line);
    }
}
