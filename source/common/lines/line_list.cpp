// The line store's operations: numbered nodes, texts, links and the list's
// walk. Loading a file into it and writing it out live in text/line_file.h.
#include "lines/line_list.h"

#include "console/common_texts.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr std::size_t PREPARED_NODES = 16384;
// A chunk of nodes this large (from some 262,000 lines on) is marked for
// huge pages: a million lines then take their pages in a few faults instead
// of four thousand. Its last huge page, taken whole, costs up to 2 MiB more
// than its nodes, so only a file of at least 40 bytes a line so far gets
// them: there that is less than a fifth of the text (a file of short lines,
// whose nodes outweigh its text, keeps small pages).
constexpr std::size_t HUGE_NODE_CHUNK = 4u << 20;
constexpr std::size_t HUGE_NODES_LINE_BYTES = 40;

bool nodesOnHugePages(const LineList& list, std::size_t chunkSize) {
    return chunkSize >= HUGE_NODE_CHUNK && list.loadedSize / list.nextId >= HUGE_NODES_LINE_BYTES;
}

void dropText(const LineList& list, LineNode& node) {
    if (ownsText(list, node)) {
        giveBackText(const_cast<char*>(lineText(list, node).data()),
                     static_cast<std::size_t>(node.length) + 1);
    }
    node.offset = 0;
    node.length = 0;
    node.block = NO_TEXT_BLOCK;
}

// Points the node at length bytes of the place; false for a length no node
// holds (to be taken as a lack of memory).
bool pointAt(LineNode& node, const TextSpot& place, std::size_t length) {
    if (place.bytes == nullptr || length > LINE_TEXT_LIMIT) {
        return false;
    }
    node.offset = place.offset;
    node.length = static_cast<std::uint16_t>(length);
    node.block = place.block;
    return true;
}

// An edit just before the loaded line of that place, or on it, leaves the
// lines before it intact. An edit at an inserted line leaves no fewer than
// its insertion did.
void editedFrom(LineList& list, const LineNode& node, bool after) {
    const int place = placeInLoadedFile(list, node);
    if (place >= 0 && place + (after ? 1 : 0) < list.intactLines) {
        list.intactLines = place + (after ? 1 : 0);
    }
}

} // namespace

// Holds only for a linked node: a fresh one has no line before it and would be taken for the head.
LineId idOf(const LineList& list, const LineNode& node) {
    return node.prev != NO_LINE ? nodeAt(list, node.prev)->next : list.headId;
}

int placeInLoadedFile(const LineList& list, const LineNode& node) {
    const LineId id = idOf(list, node);
    return id < list.loadedEnd ? static_cast<int>(id) - 1 : -1;
}

LineNode* nodeRoom(Heap& heap, LineList& list, std::size_t& room) {
    const LineId id = list.nextId;
    if (id == NO_LINE || list.count == INT_MAX) {
        return nullptr;
    }
    const std::uint64_t v = std::uint64_t{id} + (1u << FIRST_NODE_CHUNK_BITS);
    const int chunk = std::bit_width(v) - 1 - FIRST_NODE_CHUNK_BITS;
    const std::size_t slots = std::size_t{1} << (chunk + FIRST_NODE_CHUNK_BITS);
    if (list.chunks[chunk] == nullptr) {
        const std::size_t size = slots * sizeof(LineNode);
        list.chunks[chunk] = static_cast<LineNode*>(
            heapKeep(heap, size, BlockKind::Node, nodesOnHugePages(list, size)));
        if (list.chunks[chunk] == nullptr) {
            return nullptr;
        }
    }
    LineNode* node = nodeAt(list, id);
    // The system is asked for the chunk's pages 256 KiB ahead of the nodes
    // that fill them.
    const std::size_t slot = static_cast<std::size_t>(node - list.chunks[chunk]);
    if (slot % PREPARED_NODES == 0 && slots >= PREPARED_NODES) {
        heapPrepare(heap, node, PREPARED_NODES * sizeof(LineNode));
    }
    room = slots >= PREPARED_NODES ? PREPARED_NODES - slot % PREPARED_NODES : slots - slot;
    room = std::min({room, std::size_t{INT_MAX} - static_cast<std::size_t>(list.count),
                     std::size_t{UINT32_MAX} - id + 1});
    return node;
}

LineNode* allocateNode(Heap& heap, LineList& list) {
    std::size_t room = 0;
    LineNode* node = nodeRoom(heap, list, room);
    if (node != nullptr) {
        *node = LineNode{NO_LINE, list.nextId, 0, 0, NO_TEXT_BLOCK};
        list.nextId++;
    }
    return node;
}

char* allocateText(Heap& heap, LineList& list, LineNode& node, std::size_t length) {
    if (length > LINE_TEXT_LIMIT) {
        return nullptr;
    }
    const TextSpot place = carveText(heap, list.texts, length + 1);
    if (!pointAt(node, place, length)) {
        return nullptr;
    }
    place.bytes[length] = '\0';
    return place.bytes;
}

char* resizeText(Heap& heap, LineList& list, LineNode& node, std::size_t length) {
    if (length > LINE_TEXT_LIMIT) {
        return nullptr;
    }
    const TextSpot place = carveText(heap, list.texts, length + 1);
    if (place.bytes == nullptr) {
        return nullptr;
    }
    const std::string_view old = lineText(list, node);
    if (!old.empty()) {
        std::memcpy(place.bytes, old.data(), old.size() < length ? old.size() : length);
    }
    if (ownsText(list, node)) {
        giveBackText(const_cast<char*>(old.data()), old.size() + 1);
    }
    pointAt(node, place, length);
    editedFrom(list, node, false);
    list.edited = true;
    place.bytes[length] = '\0';
    return place.bytes;
}

void reportNoMemory(Host& host, int lineNumber, std::string_view text, ExitCode code) {
    consolePrint(host.console, COMMON_OUT_OF_MEMORY_AT_LINE, lineNumber);
    consolePrint(host.console, COMMON_LINE_SHOWN, text);
    throw ExitNow{code};
}

void appendNode(Host& host, LineList& list, std::string_view text, bool copy) {
    LineNode* node = allocateNode(host.heap, list);
    if (node == nullptr) {
        reportNoMemory(host, list.count, text, ExitCode::NoNodeMemory);
    }
    if (copy) {
        char* stored = allocateText(host.heap, list, *node, text.size());
        if (stored == nullptr) {
            reportNoMemory(host, list.count, text, ExitCode::NoTextMemory);
        }
        std::memcpy(stored, text.data(), text.size());
    } else {
        const auto offset = static_cast<std::size_t>(text.data() - list.loadedBytes);
        if (!pointAt(*node, loadedTextAt(list.texts, list.loadedBytes, offset), text.size())) {
            reportNoMemory(host, list.count, text, ExitCode::NoTextMemory);
        }
    }
    linkAtTail(list, node, node->next);
}

void appendLine(Host& host, LineList& list, std::string_view text) {
    appendNode(host, list, text, true);
    // Set here and not in appendNode, which can therefore add lines without marking the list as
    // edited.
    list.edited = true;
}

void linkBefore(LineList& list, LineNode* at, LineNode* node) {
    editedFrom(list, *at, false);
    // Taken before next is overwritten, as in appendNode.
    const LineId id = node->next;
    const LineId atId = idOf(list, *at);
    node->next = atId;
    node->prev = at->prev;
    at->prev = id;
    if (node->prev == NO_LINE) {
        list.head = node;
        list.headId = id;
    } else {
        prevLine(list, *node)->next = id;
    }
    list.count++;
    list.edited = true;
}

void linkAfter(LineList& list, LineNode* at, LineNode* node) {
    editedFrom(list, *at, true);
    const LineId id = node->next;
    const LineId atId = idOf(list, *at);
    node->next = at->next;
    node->prev = atId;
    at->next = id;
    if (node->next == NO_LINE) {
        list.tail = node;
        list.tailId = id;
    } else {
        nextLine(list, *node)->prev = id;
    }
    list.count++;
    list.edited = true;
}

void removeLine(LineList& list, LineNode* node) {
    editedFrom(list, *node, false);
    LineNode* before = prevLine(list, *node);
    LineNode* after = nextLine(list, *node);
    if (before == nullptr) {
        list.head = after;
        list.headId = node->next;
    } else {
        before->next = node->next;
    }
    if (after == nullptr) {
        list.tail = before;
        list.tailId = node->prev;
    } else {
        after->prev = node->prev;
    }
    dropText(list, *node);
    list.count--;
    list.edited = true;
}
