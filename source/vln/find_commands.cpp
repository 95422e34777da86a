// The scan behind LL and FS.
#include "find_commands.h"

#include "base/ascii_case.h"
#include "find_index.h"
#include "line_match.h"
#include "update_dispatch.h"
#include "update_parser.h"
#include "vln_texts.h"

namespace {

void reportFound(Editor& editor, std::string_view needle, FindKind kind) {
    const EditCursor& cursor = editor.cursor;
    Console& console = editor.host->console;
    const std::string_view line = lineText(editor.lines, *cursor.current);
    if (kind == FindKind::LineStart) {
        consolePrint(console, VLN_FOUND_AT_LINE, needle, cursor.lineIndex + 1, line);
    } else {
        consolePrint(console, VLN_FOUND_IN_LINE, needle, cursor.lineIndex + 1, cursor.column, line);
    }
}

// The scan from the head, one line after the other; leaves the cursor on
// the first match, or past the last line.
void scanFromHead(Editor& editor, const Needle& needle, FindKind kind) {
    EditCursor& cursor = editor.cursor;
    cursor.current = editor.lines.head;
    cursor.lineIndex = 0;
    // The count ends the loop, so a miss leaves lineIndex equal to it: 3 for a list of three
    // lines. The column is then still that of an earlier find.
    while (cursor.lineIndex < editor.lines.count) {
        const std::size_t at = matchIn(lineText(editor.lines, *cursor.current), needle, kind);
        if (at != NO_MATCH) {
            cursor.column = static_cast<int>(at);
            cursor.found = true;
            return;
        }
        cursor.current = nextLine(editor.lines, *cursor.current);
        cursor.lineIndex++;
    }
}

// The same result from the find index, when it is on.
bool lookUp(Editor& editor, const Needle& needle, FindKind kind) {
    FindResult result;
    // False means that the index cannot answer and a scan is needed; a search without a match
    // returns true with a null node.
    if (!indexedFind(editor.finds, editor.lines, needle, kind, result)) {
        return false;
    }
    EditCursor& cursor = editor.cursor;
    cursor.current = result.node;
    if (result.node == nullptr) {
        cursor.lineIndex = editor.lines.count;
    } else {
        cursor.lineIndex = result.lineIndex;
        cursor.column = result.column;
        cursor.found = true;
    }
    return true;
}

void find(Editor& editor, std::span<char> argument, FindKind kind) {
    EditCursor& cursor = editor.cursor;
    const bool fold = !editor.caseSensitive;
    cursor.found = false;
    if (argument.empty()) {
        cursor.current = nullptr;
        cursor.lineIndex = editor.lines.count;
    } else {
        if (fold && editor.lines.count > 0) {
            for (char& c : argument) {
                c = asciiUpper(c);
            }
        }
        const Needle prepared = prepareNeedle(argumentText(argument), fold);
        if (!lookUp(editor, prepared, kind)) {
            scanFromHead(editor, prepared, kind);
        }
    }
    const std::string_view needle = argumentText(argument);
    if (cursor.found) {
        if (editor.detail) {
            reportFound(editor, needle, kind);
        }
        return;
    }
    countNotCarriedOut(editor, NotCarriedOut::NotFound);
    if (editor.detail) {
        consolePrint(editor.host->console, VLN_NOT_FOUND, needle);
    }
}

} // namespace

void locateLine(Editor& editor, std::span<char> argument) {
    find(editor, argument, FindKind::LineStart);
}

void findString(Editor& editor, std::span<char> argument) {
    find(editor, argument, FindKind::Anywhere);
}
