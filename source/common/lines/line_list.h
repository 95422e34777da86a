// The line store: one text file in memory as a doubly linked list of pieces.
//
// How it works: loadLines reads the file whole into one kept block of the
// heap (heap.h) and brings it into the text format where it lies (CR LF
// becomes LF, the first Ctrl-Z ends it); every piece then stays in that
// block, and a loaded line's text is a view of it. Only a text that is
// changed, inserted or appended gets a text of its own (text_store.h),
// exactly its length plus a terminator. So memory is the file plus one
// 16-byte node a line, and unchanged lines lie side by side, to be written
// in large runs.
//
// A node's links are the 32-bit numbers of its neighbours, and its text is
// told by the number of the block it lies in, its offset there and its
// length, never by bits borrowed from an address. Nodes live in chunks that
// double in size (256 nodes, then 512, ...), so a number gives its chunk
// at once and a node never moves. The loaded lines are numbered from 1 in
// file order, so that the editor's find index can take a line's number for
// its place in the file as loaded. A removed node keeps its number, unused.
//
// Texts are never NUL-terminated views: use lineText. Counts are int: the
// number of lines is bounded by memory alone. A lack of memory prints the
// line store's two messages and ends the run with ExitNow (10 for a node, 11
// for a text).
#pragma once

#include "base/exit_code.h"
#include "files/file_layer.h"
#include "lines/text_store.h"
#include "run/host.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

using LineId = std::uint32_t;
constexpr LineId NO_LINE = 0;

struct LineNode {
    LineId prev; // NO_LINE for the first line
    // NO_LINE for the last line; a node not linked yet holds its own number
    LineId next;
    std::uint32_t offset; // where the text begins in its block
    std::uint16_t length;
    // The block the text lies in; NO_TEXT_BLOCK before it has one and once
    // the node is removed.
    std::uint16_t block;
};
static_assert(sizeof(LineNode) == 16);

constexpr int FIRST_NODE_CHUNK_BITS = 8;
constexpr int NODE_CHUNKS = 33 - FIRST_NODE_CHUNK_BITS; // room for every 32-bit number

struct LineList {
    LineNode* head = nullptr;
    LineNode* tail = nullptr;
    int count = 0;
    LineId headId = NO_LINE;
    LineId tailId = NO_LINE;
    LineId nextId = 1;                  // the number the next new node gets
    LineNode* chunks[NODE_CHUNKS] = {}; // chunk k holds 256 << k nodes
    TextStore texts;                    // the blocks the texts lie in
    const char* loadedBytes = nullptr;  // the loaded file, in the text format
    std::size_t loadedSize = 0;
    LineId loadedEnd = 1; // the loaded lines are numbered 1 to loadedEnd - 1
    bool edited = false;  // a line was linked, removed or given another text since the load
    // The first this many loaded lines are still the list's first lines, in
    // order and as loaded: no edit came before the next one.
    int intactLines = 0;
    // How the loaded file stood before it was read, and whether its bytes are
    // exactly its text with CR LF, or LF, line ends.
    FileInfo loadedStamp;
    bool loadedAsCrLf = false;
    bool loadedAsLf = false;
    // Asked before the load (a preview of the changes): how each line of the
    // file ended, bit k of crLfEnds set when its line k (0-based, a line
    // counted once however many pieces it makes) ended in CR LF, and the
    // bytes from the first Ctrl-Z on, which the text leaves out.
    bool keepLineEnds = false;
    const unsigned char* crLfEnds = nullptr;
    std::string_view afterCtrlZ;
};

// Whether line k of the loaded file ended in CR LF (keepLineEnds).
inline bool endedInCrLf(const LineList& list, std::size_t k) {
    return list.crLfEnds != nullptr && (list.crLfEnds[k / 8] >> (k % 8) & 1u) != 0;
}

inline LineNode* nodeAt(const LineList& list, LineId id) {
    if (id == NO_LINE) {
        return nullptr;
    }
    const std::uint64_t v = std::uint64_t{id} + (1u << FIRST_NODE_CHUNK_BITS);
    const int chunk = std::bit_width(v) - 1 - FIRST_NODE_CHUNK_BITS;
    return list.chunks[chunk] + (v - (std::uint64_t{1} << (chunk + FIRST_NODE_CHUNK_BITS)));
}

inline LineNode* nextLine(const LineList& list, const LineNode& node) {
    return nodeAt(list, node.next);
}

inline LineNode* prevLine(const LineList& list, const LineNode& node) {
    return nodeAt(list, node.prev);
}

// The longest text a node holds.
constexpr std::size_t LINE_TEXT_LIMIT = 0xFFFF;

inline std::string_view lineText(const LineList& list, const LineNode& node) {
    return std::string_view(list.texts.blocks[node.block] + node.offset, node.length);
}

inline int lineLength(const LineNode& node) {
    return node.length;
}

// The number of a linked node.
LineId idOf(const LineList& list, const LineNode& node);
// The 0-based place a loaded line had in the file as loaded, whether its
// text changed since or not; -1 for a line not loaded.
int placeInLoadedFile(const LineList& list, const LineNode& node);
// True for a text of a block of its own, not one of the loaded file.
inline bool ownsText(const LineList& list, const LineNode& node) {
    return node.block != NO_TEXT_BLOCK && !isLoadedBlock(list.texts, node.block);
}
// The loaded line of that place when its text is still as loaded and it is
// still in the list; nullptr otherwise.
inline const LineNode* loadedLine(const LineList& list, int place) {
    const LineNode* node = nodeAt(list, static_cast<LineId>(place) + 1);
    return isLoadedBlock(list.texts, node->block) ? node : nullptr;
}
inline int loadedCount(const LineList& list) {
    return static_cast<int>(list.loadedEnd - 1);
}

// A new node of the list, numbered but not linked and without text; nullptr
// when memory runs out.
LineNode* allocateNode(Heap& heap, LineList& list);
// The node the next new node is to be, with room set to how many nodes from
// it on may be taken in a row (their pages asked of the system ahead), for a
// load that fills them itself, numbering them from list.nextId on; nullptr
// when memory runs out.
LineNode* nodeRoom(Heap& heap, LineList& list, std::size_t& room);
// Gives a node not linked yet a text of its own of length bytes plus a
// terminator, for the caller to fill in; nullptr when memory runs out (a
// length past LINE_TEXT_LIMIT among it).
char* allocateText(Heap& heap, LineList& list, LineNode& node, std::size_t length);
// Gives the line a text of its own of length bytes plus a terminator,
// holding the old text's first bytes, for the caller to fill in; nullptr
// when memory runs out, and then the old text stays.
char* resizeText(Heap& heap, LineList& list, LineNode& node, std::size_t length);

// The line store's report of a lack of memory: "Out of memory at line N"
// (N lines stored so far), then the text being stored; ends the run with code.
[[noreturn]] void reportNoMemory(Host& host, int lineNumber, std::string_view text, ExitCode code);

void appendLine(Host& host, LineList& list, std::string_view text);
// Appends a node for the text, in a block of its own (copy) or where it lies,
// as loading does; a lack of memory ends the run as appendLine's does. Marks
// no edit.
void appendNode(Host& host, LineList& list, std::string_view text, bool copy);
// Links a node numbered id after the tail, as the new tail. Inline, as a
// load links a node for every line.
inline void linkAtTail(LineList& list, LineNode* node, LineId id) {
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
// Links a new node before or after an existing one, keeping head and tail.
void linkBefore(LineList& list, LineNode* at, LineNode* node);
void linkAfter(LineList& list, LineNode* at, LineNode* node);
// Unlinks a node and gives its text back to the heap.
void removeLine(LineList& list, LineNode* node);
