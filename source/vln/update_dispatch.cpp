// One update line from parse to effect: the parser finds the line's row of
// the command table, the row's kind tells a comment, and the row's handler
// runs the rest; the pieces of a line too long to be one are refused.
#include "update_dispatch.h"

#include "vln_texts.h"

#include <string>

namespace {

bool isCommentOrBlank(const UpdateParse& parse) {
    const UpdateCommand* command = commandOf(parse);
    return command != nullptr ? command->kind == CommandKind::Comment
                              : parse.tokenEnd == parse.tokenStart;
}

PieceKind kindOfPiece(LongLine& line, TextReader& reader, const LineBuffer& piece,
                      const UpdateParse& parse) {
    const bool front = piece.length == LINE_PIECE_LIMIT && piece.text[LINE_PIECE_LIMIT - 1] != '\n';
    if (line.goesOn) {
        line.goesOn = front;
        return line.comment ? PieceKind::RestOfComment : PieceKind::RestOfLong;
    }
    if (!front || !lineGoesOn(reader)) {
        return PieceKind::Line;
    }
    line.goesOn = true;
    line.comment = isCommentOrBlank(parse);
    return line.comment ? PieceKind::Line : PieceKind::FirstOfLong;
}

} // namespace

void countNotCarriedOut(Editor& editor, NotCarriedOut why) {
    editor.notExecuted++;
    if (why == NotCarriedOut::LaterPiece) {
        return;
    }
    const UpdatePlace& place = editor.place;
    std::string_view line = place.line;
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    std::string text = VLN_NAME;
    text += ": ";
    text += editor.updateName != nullptr ? editor.updateName : VLN_ABSENT_NAME;
    text += ':';
    text += std::to_string(place.number);
    text += ": ";
    text += line;
    text += ": ";
    text += notCarriedOutReason(why);
    text += "\n";
    consoleWriteError(editor.host->console, text);
}

UpdatePiece parsePiece(LongLine& line, TextReader& reader, const LineBuffer& piece) {
    UpdatePiece parsed;
    parsed.parse = parseUpdateLine(piece);
    parsed.kind = kindOfPiece(line, reader, piece, parsed.parse);
    return parsed;
}

void reportUnrecognized(Editor& editor, const UpdateLine& line) {
    editor.cursor.found = false;
    countNotCarriedOut(editor, NotCarriedOut::UnrecognizedCommand);
    consoleNote(editor.host->console, VLN_UNRECOGNIZED, line.commandToken,
                argumentText(line.commandArgument));
}

void runUpdateLine(Editor& editor, const UpdateParse& parse) {
    const UpdateLine line = updateLineIn(editor.commandLine.text, parse);
    if (line.command == nullptr) {
        if (line.commandToken.data() != nullptr) {
            reportUnrecognized(editor, line);
        }
    } else if (line.command->kind != CommandKind::Comment) {
        line.command->run(editor, line);
    }
}

void runUpdatePiece(Editor& editor, const UpdatePiece& piece) {
    const PieceKind kind = piece.kind;
    if (kind == PieceKind::Line) {
        runUpdateLine(editor, piece.parse);
        return;
    }
    if (kind == PieceKind::RestOfComment) {
        return;
    }
    editor.cursor.found = false;
    const bool first = kind == PieceKind::FirstOfLong;
    countNotCarriedOut(editor, first ? NotCarriedOut::LineTooLong : NotCarriedOut::LaterPiece);
    if (first && editor.detail) {
        consolePrint(editor.host->console, VLN_LINE_TOO_LONG);
    }
}
