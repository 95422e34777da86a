// The scan behind LL and FS.
#include "find_commands.h"

#include "ascii_case.h"
#include "update_parser.h"

#include <cstring>

namespace {

constexpr std::size_t NO_MATCH = std::string_view::npos;

enum class FindKind { LineStart, Anywhere };

// The needle is upper case already when fold is set.
bool matchesAt(const char* text, std::string_view needle, bool fold) {
    if (!fold) {
        return std::memcmp(text, needle.data(), needle.size()) == 0;
    }
    for (std::size_t i = 0; i < needle.size(); i++) {
        if (asciiUpper(text[i]) != needle[i]) {
            return false;
        }
    }
    return true;
}

std::size_t findFolded(std::string_view text, std::string_view needle) {
    const char first = needle[0];
    const char firstLower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first + 32) : first;
    const std::string_view rest = needle.substr(1);
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; i++) {
        const char c = text[i];
        if ((c == first || c == firstLower) && matchesAt(text.data() + i + 1, rest, true)) {
            return i;
        }
    }
    return NO_MATCH;
}

// Offset of the match that counts for the kind of find, or NO_MATCH.
std::size_t matchIn(std::string_view text, std::string_view needle, FindKind kind, bool fold) {
    if (needle.size() > text.size()) {
        return NO_MATCH;
    }
    if (kind == FindKind::LineStart) {
        return matchesAt(text.data(), needle, fold) ? 0 : NO_MATCH;
    }
    return fold ? findFolded(text, needle) : text.find(needle);
}

void reportFound(Editor& editor, std::string_view needle, FindKind kind) {
    const EditCursor& cursor = editor.cursor;
    Console& console = editor.host->console;
    const std::string_view line = lineText(*cursor.current);
    if (kind == FindKind::LineStart) {
        consolePrint(console, "  Found ->%s<- at line %d:\n    ->%s\n",
                     {needle, cursor.lineIndex + 1, line});
    } else {
        consolePrint(console, "  Found ->%s<- in line %d at column %d:\n  ->%s\n",
                     {needle, cursor.lineIndex + 1, cursor.column, line});
    }
}

void find(Editor& editor, std::span<char> argument, FindKind kind) {
    EditCursor& cursor = editor.cursor;
    const bool fold = !editor.caseSensitive;
    cursor.current = editor.lines.head;
    cursor.found = false;
    cursor.lineIndex = 0;
    if (argument.empty()) {
        cursor.current = nullptr;
        cursor.lineIndex = editor.lines.count;
    } else if (fold && editor.lines.count > 0) {
        for (char& c : argument) {
            c = asciiUpper(c);
        }
    }
    const std::string_view needle = argumentText(argument);
    while (cursor.lineIndex < editor.lines.count) {
        const std::size_t at = matchIn(lineText(*cursor.current), needle, kind, fold);
        if (at != NO_MATCH) {
            cursor.column = static_cast<int>(at);
            cursor.found = true;
            if (editor.detail) {
                reportFound(editor, needle, kind);
            }
            return;
        }
        cursor.current = cursor.current->next;
        cursor.lineIndex++;
    }
    editor.notExecuted++;
    if (editor.detail) {
        consolePrint(editor.host->console, "  ->%s<- was not found.\n\n", {needle});
    }
}

} // namespace

void locateLine(Editor& editor, std::span<char> argument) {
    find(editor, argument, FindKind::LineStart);
}

void findString(Editor& editor, std::span<char> argument) {
    find(editor, argument, FindKind::Anywhere);
}
