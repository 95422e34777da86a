// One update line from parse to effect: the parser finds the line's row of
// the command table, and the row's handler runs it.
#include "update_dispatch.h"

#include <string>

namespace {

const char* reasonText(NotCarriedOut why) {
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
    }
    return "not carried out";
}

} // namespace

void countNotCarriedOut(Editor& editor, NotCarriedOut why) {
    editor.notExecuted++;
    const UpdatePlace& place = editor.place;
    std::string_view line = place.line;
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    std::string text = "vln: ";
    text += editor.updateName != nullptr ? editor.updateName : "(null)";
    text += ':';
    text += std::to_string(place.number);
    text += ": ";
    text += line;
    text += ": ";
    text += reasonText(why);
    text += "\n";
    consoleWriteError(editor.host->console, text);
}

void reportUnrecognized(Editor& editor, const UpdateLine& line) {
    editor.cursor.found = false;
    countNotCarriedOut(editor, NotCarriedOut::UnrecognizedCommand);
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
