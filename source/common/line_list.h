// The line store: one text file in memory as a doubly linked list of pieces.
//
// Every node and every text is a pool block of its own (heap.h), the text exactly as
// long as its bytes plus a terminator; a text's length is kept beside it, so
// NUL bytes are ordinary characters. Counts are int: the number of lines is
// bounded by memory alone. A lack of memory prints the line store's two
// messages and ends the run with ExitNow (10 for a node, 11 for a text).
#pragma once

#include "exit_code.h"
#include "host.h"
#include "text_file.h"

#include <string_view>

struct LineNode {
    LineNode* prev;
    char* text;
    LineNode* next;
    int length; // bytes of text, without the terminator
    // Where the line came from, for the editor's find index: its place in the
    // file as loaded (0-based) while its text is as loaded; -1 for a line that
    // was not loaded; -2 - place for a loaded line whose text has changed.
    int loadedAt;
};

struct LineList {
    LineNode* head = nullptr;
    LineNode* tail = nullptr;
    int count = 0;
};

inline std::string_view lineText(const LineNode& node) {
    return std::string_view(node.text, static_cast<std::size_t>(node.length));
}

// A new unlinked node without text; nullptr when memory runs out.
LineNode* allocateNode(Heap& heap);
// A heap copy of the bytes with a terminator; nullptr when memory runs out.
char* allocateText(Heap& heap, std::string_view text);

// The line store's report of a lack of memory: "Out of memory at line N"
// (N lines stored so far), then the text being stored; ends the run with code.
[[noreturn]] void reportNoMemory(Host& host, int lineNumber, std::string_view text, ExitCode code);

void appendLine(Host& host, LineList& list, std::string_view text);
// Appends every piece the reader gives, completed first when asked. The
// caller checks reader.failed afterwards.
void loadLines(Host& host, LineList& list, TextReader& reader, LineBuffer& buffer,
               bool addMissingNewline);
// Writes every text in list order, echoing each to the console when asked.
void writeLines(Host& host, const LineList& list, TextWriter& writer, bool echoToConsole);

// Links a new node before or after an existing one, keeping head and tail.
void linkBefore(LineList& list, LineNode* at, LineNode* node);
void linkAfter(LineList& list, LineNode* at, LineNode* node);
// Unlinks a node and gives it back to the heap with its text.
void removeLine(LineList& list, LineNode* node);
// Gives every line back to the heap; the list is empty afterwards. (The
// memory itself is freed with the Heap.)
void clearLines(LineList& list);
