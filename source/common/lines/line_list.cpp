// The line store's operations: numbered nodes, texts, links and the list's
// walk. Loading a file lives in line_load.cpp.
#include "lines/line_list.h"

#include <climits>
#include <cstring>

namespace {

// Keeps lines as nodes that refer to each other by number, with texts that either lie in the
// loaded file's bytes or are pool blocks of their own. A node has no field for its number:
// allocateNode leaves it in next, the append and link functions pick it up there, and from then on
// idOf reads it from the line before. Inserting, removing and resizing lower intactLines through
// editedFrom, which lets sameAsLoaded skip the untouched lines at the start of the list.
constexpr std::size_t PREPARED_NODES = 16384;

void giveBackText(const LineList& list, LineNode& node) {
    // A text inside the loaded bytes is no pool block, so only an owned one is given back, its
    // terminator included.
    if (ownsText(list, node)) {
        poolGiveBack(const_cast<char*>(lineText(node).data()),
                     static_cast<std::size_t>(lineLength(node)) + 1);
    }
    node.text = 0;
}

// An edit just before the loaded line of that place, or on it, leaves the
// lines before it intact. An edit at an inserted line leaves no fewer than
// its insertion did.
void editedFrom(LineList& list, const LineNode& node, bool after) {
    // The place is found through the links, so the link functions and removeLine call this before
    // changing them. With 10 intact lines, an edit on place 4 leaves 4 and one just after it
    // leaves 5; an inserted line has place -1 and changes nothing.
    const int place = loadPlaceOf(list, node);
    if (place >= 0 && place + (after ? 1 : 0) < list.intactLines) {
        list.intactLines = place + (after ? 1 : 0);
    }
}

} // namespace

// Holds only for a linked node: a fresh one has no line before it and would be taken for the head.
LineId idOf(const LineList& list, const LineNode& node) {
    return node.prev != NO_LINE ? nodeAt(list, node.prev)->next : list.headId;
}

// Number 7 is place 6. Once a line's text has moved to a pool block this gives -1, while
// loadPlaceOf goes by number alone and still gives the place.
int loadedPlace(const LineList& list, const LineNode& node) {
    if (node.text == 0 || ownsText(list, node)) {
        return -1;
    }
    return static_cast<int>(idOf(list, node)) - 1;
}

int loadPlaceOf(const LineList& list, const LineNode& node) {
    const LineId id = idOf(list, node);
    return id < list.loadedEnd ? static_cast<int>(id) - 1 : -1;
}

LineNode* allocateNode(Heap& heap, LineList& list) {
    const LineId id = list.nextId;
    if (id == NO_LINE || list.count == INT_MAX) {
        return nullptr;
    }
    // Each chunk holds twice as many nodes as the one before, so the top bit of the shifted number
    // names the chunk. If FIRST_NODE_CHUNK_BITS were 10, number 1 would give 1025 and chunk 0, and
    // number 1024 would give 2048 and chunk 1. Chunks never move, so node pointers stay valid as
    // the list grows.
    const std::uint64_t v = std::uint64_t{id} + (1u << FIRST_NODE_CHUNK_BITS);
    const int chunk = std::bit_width(v) - 1 - FIRST_NODE_CHUNK_BITS;
    if (list.chunks[chunk] == nullptr) {
        const std::size_t nodes = std::size_t{1} << (chunk + FIRST_NODE_CHUNK_BITS);
        list.chunks[chunk] =
            static_cast<LineNode*>(heapKeep(heap, nodes * sizeof(LineNode), BlockKind::Node));
        // nextId has not moved yet, so a later call tries the same number again.
        if (list.chunks[chunk] == nullptr) {
            return nullptr;
        }
    }
    LineNode* node = nodeAt(list, id);
    // The chunk's pages are had a few hundred KiB ahead of the nodes.
    const std::size_t slot = static_cast<std::size_t>(node - list.chunks[chunk]);
    // Smaller chunks are left out because a whole batch would run past their end. In the others
    // the size is a multiple of the batch, so each batch fits.
    const std::size_t slots = std::size_t{1} << (chunk + FIRST_NODE_CHUNK_BITS);
    if (slot % PREPARED_NODES == 0 && slots >= PREPARED_NODES) {
        heapPrepare(node, PREPARED_NODES * sizeof(LineNode));
    }
    *node = LineNode{NO_LINE, id, 0};
    list.nextId++;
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

// Packs the address into the low 48 bits and the length into the top 16: 5 bytes at 0x1000 become
// 0x0005000000001000. A text over 65535 bytes or an address outside the mask is refused, and the
// node is left untouched.
bool setText(LineNode& node, const char* text, std::size_t length) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    if ((address & ~TEXT_ADDRESS_MASK) != 0 || length > 0xFFFF) {
        return false;
    }
    node.text = static_cast<std::uint64_t>(address) | (std::uint64_t{length} << 48);
    return true;
}

char* resizeText(Heap& heap, LineList& list, LineNode& node, std::size_t length) {
    const std::string_view old = lineText(node);
    char* storage = nullptr;
    // An owned text is resized within the pool. One in the loaded bytes is copied out instead, so
    // that those bytes stay as loaded for sameAsLoaded to compare with.
    if (ownsText(list, node)) {
        storage = static_cast<char*>(
            poolResize(heap, const_cast<char*>(old.data()), old.size() + 1, length + 1));
    } else if ((storage = static_cast<char*>(poolAllocate(heap, length + 1, BlockKind::Text)))) {
        std::memcpy(storage, old.data(), old.size() < length ? old.size() : length);
    }
    if (storage == nullptr || !setText(node, storage, length)) {
        return nullptr;
    }
    editedFrom(list, node, false);
    list.edited = true;
    storage[length] = '\0';
    return storage;
}

void reportNoMemory(Host& host, int lineNumber, std::string_view text, ExitCode code) {
    consolePrint(host.console, "\nOut of memory at line %d\n", lineNumber);
    consolePrint(host.console, "->%s", text);
    throw ExitNow{code};
}

// Without copy the node points straight at the caller's bytes, which then have to outlive the
// list's use of them.
void appendNode(Host& host, LineList& list, std::string_view text, bool copy) {
    LineNode* node = allocateNode(host.heap, list);
    if (node == nullptr) {
        reportNoMemory(host, list.count, text, ExitCode::NoNodeMemory);
    }
    const char* stored = copy ? allocateText(host.heap, text) : text.data();
    if (stored == nullptr || !setText(*node, stored, text.size())) {
        reportNoMemory(host, list.count, text, ExitCode::NoTextMemory);
    }
    // Until the node is linked, next holds its own number, so it is taken out before next is
    // overwritten.
    const LineId id = node->next;
    node->next = NO_LINE;
    node->prev = list.tailId;
    if (list.tail == nullptr) {
        list.head = node;
        list.headId = id;
    } else {
        list.tail->next = id;
    }
    list.tail = node;
    list.tailId = id;
    list.count++;
}

void appendLine(Host& host, LineList& list, std::string_view text) {
    appendNode(host, list, text, true);
    // Set here and not in appendNode, which can therefore add lines without marking the list as
    // edited.
    list.edited = true;
}

// The same file, as it was: a file whose number is not known (0, as some
// Windows file systems give) could be any file.
static bool standsAsLoaded(const FileInfo& then, const FileInfo& now) {
    return then.isRegular && now.isRegular && then.inode != 0 && isSameFile(then, now) &&
           then.size == now.size && then.modified == now.modified && then.changed == now.changed;
}

// Compares the list with the loaded bytes in memory and does not read the file; a changed stamp or
// the other line-end mode gives Unknown. Only the joined bytes count, not where lines divide. If
// "ab\ncd\n" was loaded and its second line removed, the walk stops at byte 3 of 6 and the result
// is Differs.
Sameness sameAsLoaded(const LineList& list, const FileInfo& now, bool lineFeedOnly) {
    if (!standsAsLoaded(list.loadedStamp, now) ||
        !(lineFeedOnly ? list.loadedAsLf : list.loadedAsCrLf)) {
        return Sameness::Unknown;
    }
    const char* at = list.loadedBytes;
    const char* end = list.loadedBytes + list.loadedSize;
    const LineNode* node = list.head;
    int i = 0;
    if (list.intactLines > 0) { // the walk starts after them
        // Loaded lines are numbered from 1, so the last of 3 intact lines is number 3, and the
        // comparison goes on from the end of its text.
        const std::string_view last =
            lineText(*nodeAt(list, static_cast<LineId>(list.intactLines)));
        at = last.data() + last.size();
        node = nextLine(list, *nodeAt(list, static_cast<LineId>(list.intactLines)));
        i = list.intactLines;
    }
    for (; i < list.count; i++, node = nextLine(list, *node)) {
        const std::string_view text = lineText(*node);
        // A text still in its loaded position needs no comparison. For others the length is
        // checked first, so that memcmp stays within the loaded bytes.
        if (text.data() != at && (static_cast<std::size_t>(end - at) < text.size() ||
                                  std::memcmp(text.data(), at, text.size()) != 0)) {
            return Sameness::Differs;
        }
        at += text.size();
    }
    return at == end ? Sameness::Same : Sameness::Differs;
}

// Runs of texts that lie side by side, most of all the lines as loaded, go
// to the writer (and the console) in one piece.
void writeLines(Host& host, const LineList& list, TextWriter& writer, bool echoToConsole) {
    const LineNode* node = list.head;
    for (int left = list.count; left > 0;) {
        const std::string_view first = lineText(*node);
        const char* start = first.data();
        const char* end = start + first.size();
        // Lines of 10, 20 and 5 bytes side by side become one write of 35. A pool text is followed
        // by its terminator, so it ends a run. left is tested before node is used, since there is
        // no node after the last line.
        for (left--, node = nextLine(list, *node); left > 0; left--, node = nextLine(list, *node)) {
            const std::string_view text = lineText(*node);
            if (text.data() != end) {
                break;
            }
            end += text.size();
        }
        const std::size_t length = static_cast<std::size_t>(end - start);
        if (echoToConsole) {
            consoleWrite(host.console, std::string_view(start, length));
        }
        writeText(writer, start, length);
    }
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
    // Only the text goes back to the pool. The node's slot stays in its chunk, and its number is
    // not given out again, as allocateNode only counts up.
    giveBackText(list, *node);
    list.count--;
    list.edited = true;
}

void clearLines(LineList& list) {
    for (LineNode* node = list.head; node != nullptr;) {
        LineNode* next = nextLine(list, *node);
        giveBackText(list, *node);
        node = next;
    }
    // Forgets the node chunks without releasing them: they are kept blocks and stay with the Heap.
    list = LineList{};
}
