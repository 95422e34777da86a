// LR, LIB, LIA, LD and CS on the line that the cursor holds.
#include "edit_commands.h"

#include "list_edits.h"
#include "update_dispatch.h"
#include "update_parser.h"
#include "vln_texts.h"

#include <algorithm>
#include <cstring>

namespace {

// The next run of non-delimiters after any delimiters; absent when none.
std::string_view nextToken(std::string_view& rest, char delimiter) {
    // Delimiters in front are skipped as one run, so no token is ever empty while text is left:
    // with '/', "//a" gives "a", not an empty token first.
    const std::size_t start = rest.find_first_not_of(delimiter);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // A token that no delimiter closes runs to the end of rest, because find's npos is cut down to
    // the size; "/C/xyz" therefore splits like "/C/xyz/".
    const std::size_t end = std::min(rest.find(delimiter), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
}

// s1 and s2 of a CS argument, each absent when the argument does not hold it.
struct ChangeStrings {
    std::string_view s1;
    std::string_view s2;
};

// The first character is the delimiter, whatever it is: "/C/xyz/" gives C and xyz, while "xBx"
// gives B and no s2, so that the change takes B out. Anything behind the second token is ignored.
// Both views point into argument and last no longer than its text.
ChangeStrings splitChange(std::string_view argument) {
    ChangeStrings strings;
    if (!argument.empty()) {
        std::string_view rest = argument.substr(1);
        strings.s1 = nextToken(rest, argument[0]);
        strings.s2 = nextToken(rest, argument[0]);
    }
    return strings;
}

// Builds the line with s1 at offset replaced by s2 in workLine.
std::string_view buildChange(Editor& editor, std::string_view line, std::size_t offset,
                             std::string_view s1, std::string_view s2) {
    // Nothing below checks for room: the caller must have tested the length of the result first.
    char* out = editor.workLine.text;
    const std::string_view after = line.substr(offset + s1.size());
    std::memcpy(out, line.data(), offset);
    // An absent s2 has a null data pointer, which memcpy must not get even for zero bytes.
    if (!s2.empty()) {
        std::memcpy(out + offset, s2.data(), s2.size());
    }
    std::memcpy(out + offset + s2.size(), after.data(), after.size());
    // For "A=1\n" with 1 at offset 2 becoming 22, this is 2 + 2 + 1 = 5; the terminator is not
    // counted.
    const std::size_t length = offset + s2.size() + after.size();
    out[length] = '\0';
    editor.workLine.length = static_cast<int>(length);
    return std::string_view(out, length);
}

// Counts a CS that changes nothing and gives its message in detail mode.
template <typename... Values>
void refuseChange(Editor& editor, NotCarriedOut why, FormatFor<Values...> message,
                  const Values&... values) {
    countNotCarriedOut(editor, why);
    if (editor.detail) {
        consolePrint(editor.host->console, message, values...);
    }
}

} // namespace

void reportNoFind(Editor& editor, std::string_view keyword, std::string_view argument) {
    if (editor.detail) {
        Console& console = editor.host->console;
        consolePrint(console, VLN_NO_FIND_BEFORE);
        consolePrint(console, VLN_NOT_EXECUTED, keyword, argument);
    }
    countNotCarriedOut(editor, NotCarriedOut::NoLineSelected);
}

void replaceLine(Editor& editor, std::string_view token, std::span<const char> argument) {
    const std::string_view text = argumentText(argument);
    if (!editor.cursor.found) {
        reportNoFind(editor, token, text);
        return;
    }
    LineNode& node = *editor.cursor.current;
    changeLineText(editor, node, text, "\n");
    if (editor.detail) {
        consolePrint(editor.host->console, VLN_REPLACED, lineText(editor.lines, node));
    }
}

// LIB and LIA: a new line beside the cursor's; after LIA it is the cursor's.
static void insertLine(Editor& editor, std::string_view token, std::span<const char> argument,
                       bool after) {
    const std::string_view text = argumentText(argument);
    if (!editor.cursor.found) {
        reportNoFind(editor, token, text);
        return;
    }
    LineNode* node = insertLineBeside(editor, *editor.cursor.current, after, text, "\n");
    if (after) {
        editor.cursor.current = node;
    }
    if (editor.detail) {
        consolePrint(editor.host->console, VLN_INSERTED, after ? VLN_AFTER : VLN_BEFORE,
                     lineText(editor.lines, *node));
    }
}

void insertBefore(Editor& editor, std::string_view token, std::span<const char> argument) {
    insertLine(editor, token, argument, false);
}

void insertAfter(Editor& editor, std::string_view token, std::span<const char> argument) {
    insertLine(editor, token, argument, true);
}

void deleteLine(Editor& editor, std::string_view token) {
    EditCursor& cursor = editor.cursor;
    if (!cursor.found) {
        reportNoFind(editor, token, VLN_NO_ARGUMENT_SHOWN);
        return;
    }
    if (editor.detail) {
        consolePrint(editor.host->console, VLN_DELETED, cursor.lineIndex + 1,
                     lineText(editor.lines, *cursor.current));
    }
    removeListLine(editor, *cursor.current);
    cursor.current = nullptr;
    cursor.found = false;
}

void changeString(Editor& editor, std::string_view token, std::span<const char> argument) {
    const std::string_view text = argumentText(argument);
    EditCursor& cursor = editor.cursor;
    if (!cursor.found) {
        reportNoFind(editor, token, text);
        return;
    }
    const auto [s1, s2] = splitChange(text);
    if (s1.empty()) {
        refuseChange(editor, NotCarriedOut::NotInTheLine, VLN_CHECK_DELIMITERS);
        return;
    }
    LineNode& node = *cursor.current;
    const std::string_view line = lineText(editor.lines, node);
    const std::size_t offset = line.find(s1);
    if (offset == std::string_view::npos) {
        refuseChange(editor, NotCarriedOut::NotInTheLine, VLN_SOURCE_STRING_NOT_FOUND, s1);
        return;
    }
    if (line.size() - s1.size() + s2.size() > static_cast<std::size_t>(LINE_PIECE_LIMIT)) {
        refuseChange(editor, NotCarriedOut::ResultTooLong, VLN_RESULT_TOO_LONG);
        return;
    }
    const std::string_view result = buildChange(editor, line, offset, s1, s2);
    if (editor.detail) {
        consolePrint(editor.host->console, VLN_CHANGED, lineLength(node), line,
                     static_cast<int>(result.size()), result);
    }
    changeLineText(editor, node, result, {});
    cursor.found = false;
}
