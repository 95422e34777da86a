// The line store's operations.
#include "line_list.h"

#include <climits>
#include <cstring>

// Holds a text file's lines as a doubly linked list in which each node and each text is a pool
// block of its own. loadLines draws pieces from the reader through one buffer and hands them to
// appendLine, which copies the text, so the buffer can be filled again at once. The link functions
// and removeLine keep head, tail and count in step, and writeLines relies on that count to end its
// walk. A lack of memory leaves through the exception in reportNoMemory, with the lines stored so
// far still linked.
LineNode* allocateNode(Heap& heap) {
    auto* node = static_cast<LineNode*>(poolAllocate(heap, sizeof(LineNode), BlockKind::Node));
    if (node != nullptr) {
        *node = LineNode{nullptr, nullptr, nullptr, 0, -1};
    }
    return node;
}

char* allocateText(Heap& heap, std::string_view text) {
    auto* copy = static_cast<char*>(poolAllocate(heap, text.size() + 1, BlockKind::Text));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// The text goes first, since its address and length are read from the node. The size has to match
// what allocateText asked for: a text of 5 bytes took 6 with its terminator.
static void giveBack(LineNode* node) {
    poolGiveBack(node->text, static_cast<std::size_t>(node->length) + 1);
    poolGiveBack(node, sizeof(LineNode));
}

void reportNoMemory(Host& host, int lineNumber, std::string_view text, ExitCode code) {
    consolePrint(host.console, "\nOut of memory at line %d\n", lineNumber);
    consolePrint(host.console, "->%s", text);
    throw ExitNow{code};
}

void appendLine(Host& host, LineList& list, std::string_view text) {
    // A count that cannot grow is a list that cannot take another node.
    LineNode* node = list.count == INT_MAX ? nullptr : allocateNode(host.heap);
    if (node == nullptr) {
        reportNoMemory(host, list.count, text, ExitCode::NoNodeMemory);
    }
    node->text = allocateText(host.heap, text);
    if (node->text == nullptr) {
        // The node is not linked yet, so clearLines would never reach it.
        poolGiveBack(node, sizeof(LineNode));
        reportNoMemory(host, list.count, text, ExitCode::NoTextMemory);
    }
    node->length = static_cast<int>(text.size());
    node->loadedAt = list.count;
    node->prev = list.tail;
    if (list.count == 0) {
        list.head = node;
    } else {
        list.tail->next = node;
    }
    list.tail = node;
    list.count++;
}

void loadLines(Host& host, LineList& list, TextReader& reader, LineBuffer& buffer,
               bool addMissingNewline) {
    while (readLine(reader, buffer)) {
        if (addMissingNewline) {
            completeLine(buffer);
        }
        appendLine(host, list, std::string_view(buffer.text, buffer.length));
    }
}

void writeLines(Host& host, const LineList& list, TextWriter& writer, bool echoToConsole) {
    const LineNode* node = list.head;
    for (int i = 0; i < list.count; i++) {
        if (echoToConsole) {
            consoleWrite(host.console, lineText(*node));
        }
        writeText(writer, node->text, static_cast<std::size_t>(node->length));
        node = node->next;
    }
}

void linkBefore(LineList& list, LineNode* at, LineNode* node) {
    node->next = at;
    // Read before at->prev is overwritten below; if it is null, at was the head and node takes its
    // place.
    node->prev = at->prev;
    at->prev = node;
    if (node->prev == nullptr) {
        list.head = node;
    } else {
        node->prev->next = node;
    }
    list.count++;
}

void linkAfter(LineList& list, LineNode* at, LineNode* node) {
    node->next = at->next;
    node->prev = at;
    at->next = node;
    if (node->next == nullptr) {
        list.tail = node;
    } else {
        node->next->prev = node;
    }
    list.count++;
}

void removeLine(LineList& list, LineNode* node) {
    if (node->prev == nullptr) {
        list.head = node->next;
    } else {
        node->prev->next = node->next;
    }
    if (node->next == nullptr) {
        list.tail = node->prev;
    } else {
        node->next->prev = node->prev;
    }
    // Comes last, because the steps above still read the node's own links.
    giveBack(node);
    list.count--;
}

void clearLines(LineList& list) {
    LineNode* node = list.head;
    while (node != nullptr) {
        // Fetched before the node is given back, after which its memory must not be read.
        LineNode* next = node->next;
        giveBack(node);
        node = next;
    }
    list = LineList{};
}
