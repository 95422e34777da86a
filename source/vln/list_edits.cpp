// The list edits that keep the find index in step.
#include "list_edits.h"

#include "base/exit_code.h"
#include "console/common_texts.h"

#include <cstring>

namespace {

[[noreturn]] void outOfMemory(Editor& editor, ExitCode code) {
    consoleWrite(editor.host->console, COMMON_OUT_OF_MEMORY);
    throw ExitNow{code};
}

// Writes head, tail and the terminator into storage of their length plus one.
void storeText(char* storage, std::string_view head, std::string_view tail) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!head.empty()) {
        std::memcpy(storage, head.data(), head.size());
    }
    if (!tail.empty()) {
        std::memcpy(storage + head.size(), tail.data(), tail.size());
    }
    storage[head.size() + tail.size()] = '\0';
}

} // namespace

void changeLineText(Editor& editor, LineNode& node, std::string_view head, std::string_view tail) {
    char* storage = resizeText(editor.host->heap, editor.lines, node, head.size() + tail.size());
    if (storage == nullptr) {
        outOfMemory(editor, ExitCode::NoTextMemory);
    }
    storeText(storage, head, tail);
    noteTextChanged(editor.finds, editor.lines, node);
}

// A count that cannot grow is taken as no memory for a node.
LineNode* insertLineBeside(Editor& editor, LineNode& beside, bool after, std::string_view head,
                           std::string_view tail) {
    Heap& heap = editor.host->heap;
    LineNode* node = allocateNode(heap, editor.lines);
    if (node == nullptr) {
        outOfMemory(editor, ExitCode::NoNodeMemory);
    }
    const std::size_t length = head.size() + tail.size();
    char* text = allocateText(heap, editor.lines, *node, length);
    if (text == nullptr) {
        outOfMemory(editor, ExitCode::NoTextMemory);
    }
    storeText(text, head, tail);
    if (after) {
        linkAfter(editor.lines, &beside, node);
    } else {
        linkBefore(editor.lines, &beside, node);
    }
    noteInserted(editor.finds, editor.lines, *node);
    return node;
}

void removeListLine(Editor& editor, LineNode& node) {
    // Must precede removeLine, which gives back the text.
    noteRemoval(editor.finds, editor.lines, node);
    removeLine(editor.lines, &node);
}
