// One update line from parse to effect: the parser finds the line's row of
// the command table, and the row's handler runs it; the pieces of a line
// too long to be one are refused.
#include "update_dispatch.h"

#include "not_carried_out.h"

PieceKind kindOfPiece(LongLine& line, TextReader& reader, LineBuffer& piece) {
    const bool front = piece.length == LINE_PIECE_LIMIT && piece.text[LINE_PIECE_LIMIT - 1] != '\n';
    if (line.goesOn) {
        line.goesOn = front;
        return line.comment ? PieceKind::RestOfComment : PieceKind::RestOfLong;
    }
    if (!front || !lineGoesOn(reader)) {
        return PieceKind::Line;
    }
    line.goesOn = true;
    const CommandCode code = parseUpdateLine(piece).code;
    line.comment = code == CommandCode::Comment || code == CommandCode::None;
    return line.comment ? PieceKind::Line : PieceKind::FirstOfLong;
}

void reportUnrecognized(Editor& editor, const UpdateLine& line) {
    editor.cursor.found = false;
    countNotCarriedOut(editor);
    consolePrint(editor.host->console, "Unrecognized command:\n%s %s\n", line.commandToken,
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

void runUpdatePiece(Editor& editor, PieceKind kind) {
    if (kind == PieceKind::Line) {
        runUpdateLine(editor);
        return;
    }
    if (kind == PieceKind::RestOfComment) {
        return;
    }
    editor.cursor.found = false;
    countNotCarriedOut(editor);
    if (kind == PieceKind::FirstOfLong && editor.detail) {
        consolePrint(editor.host->console, "  Line too long - not executed\n");
    }
}
