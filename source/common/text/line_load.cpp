// Loading a file into the line store: one read into one block, the text
// format applied where the bytes lie (text_file.h), one node a piece.
//
// How it works: the block is sized from the file (and doubled should the file
// grow meanwhile), so a regular file costs one read and one block. Its lines
// come out side by side, to be written back in large runs. A line of more
// than 2047 characters makes pieces of 2047, as reading piece by piece does.
#include "text/feed_scan.h"
#include "text/line_file.h"

#include <bit>
#include <cstring>

namespace {

struct LoadBlock {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// A block this large is marked for huge pages: its pages then come a few
// hundred at a time instead of twelve thousand, each without the bookkeeping
// of a small page. A smaller one is not, as its last huge page, cleared
// whole, would cost more than the file's slack of memory.
constexpr std::size_t HUGE_PAGES_FROM = 16u << 20;

bool growBlock(Heap& heap, LoadBlock& block, std::size_t capacity) {
    auto* bigger =
        static_cast<char*>(heapKeep(heap, capacity, BlockKind::Text, capacity >= HUGE_PAGES_FROM));
    if (bigger == nullptr) {
        return false;
    }
    if (block.bytes != nullptr) {
        std::memcpy(bigger, block.bytes, block.size);
        heapRelease(heap, block.bytes);
    }
    block.bytes = bigger;
    block.capacity = capacity;
    return true;
}

// The reader's next bytes, up to room: first what it holds already.
FileRead readMore(TextReader& reader, char* to, std::size_t room) {
    if (reader.position < reader.filled) {
        std::size_t n = reader.filled - reader.position;
        n = n < room ? n : room;
        std::memcpy(to, reader.block + reader.position, n);
        reader.position += n;
        return FileRead{n, FileResult{}};
    }
    return fileRead(*reader.files, reader.fd, to, room);
}

// Reads into the block until it is full or the file ends; false after a
// read error (then noted in the reader).
bool fillBlock(TextReader& reader, char* bytes, std::size_t& size, std::size_t capacity) {
    while (!reader.ended && size < capacity) {
        const FileRead got = readMore(reader, bytes + size, capacity - size);
        if (got.count == 0) {
            reader.ended = true;
            reader.failure = got.failure;
        } else {
            size += got.count;
        }
    }
    return reader.failure.ok();
}

// Reads a file that may fit the reader's own block there first, and copies
// it into a block of its size, so that an empty file takes no block at all;
// returns the capacity the next block is to have, or 0 after a read error.
std::size_t readSmall(Host& host, TextReader& reader, LoadBlock& block) {
    char* first = reader.block;
    std::size_t size = reader.filled - reader.position;
    if (reader.position != 0 && size > 0) {
        std::memmove(first, first + reader.position, size);
    }
    reader.position = reader.filled = 0;
    if (!fillBlock(reader, first, size, TEXT_BLOCK_SIZE)) {
        return 0;
    }
    if (size == 0) {
        return 1;
    }
    const std::size_t capacity = reader.ended ? size : 2 * TEXT_BLOCK_SIZE;
    if (!growBlock(host.heap, block, capacity)) {
        reportNoMemory(host, 0, "", ExitCode::NoTextMemory);
    }
    std::memcpy(block.bytes, first, size);
    block.size = size;
    return 2 * capacity;
}

// Reads to the end, sized by the stamp of the file taken before; false after
// a read error. A lack of memory ends the run at line 0.
bool readWhole(Host& host, TextReader& reader, const FileInfo& stamp, LoadBlock& block) {
    std::size_t known =
        stamp.isRegular && stamp.size > 0 ? static_cast<std::size_t>(stamp.size) : 0;
    // One byte more than the file, so that the read that finds its end fits.
    std::size_t capacity = known + reader.filled - reader.position + 1;
    if (capacity <= TEXT_BLOCK_SIZE && (capacity = readSmall(host, reader, block)) == 0) {
        return false;
    }
    while (!reader.ended) {
        if (block.size == block.capacity && !growBlock(host.heap, block, capacity)) {
            reportNoMemory(host, 0, "", ExitCode::NoTextMemory);
        }
        heapPrepare(host.heap, block.bytes + block.size, block.capacity - block.size);
        capacity = 2 * block.capacity;
        if (!fillBlock(reader, block.bytes, block.size, block.capacity)) {
            return false;
        }
    }
    return true;
}

// Counts the node just appended among the lines as loaded, and as intact
// while every one before it is.
void countLoaded(LineList& list) {
    list.loadedEnd = list.nextId;
    if (list.intactLines == loadedCount(list) - 1) {
        list.intactLines++;
    }
}

// Appends a node for the piece where it lies, as a loaded line. One to be
// completed then gets its newline through the list, as every change of a
// text does, so the list no longer counts it among its lines as loaded.
void appendPiece(Host& host, LineList& list, const char* text, std::size_t length,
                 bool addMissingNewline) {
    appendNode(host, list, std::string_view(text, length), false);
    countLoaded(list);
    if (!addMissingNewline || text[length - 1] == '\n') {
        return;
    }
    char* completed = resizeText(host.heap, list, *list.tail, length + 1);
    if (completed == nullptr) {
        LineBuffer shown;
        std::memcpy(shown.text, text, length);
        shown.length = static_cast<int>(length);
        completeLine(shown);
        reportNoMemory(host, list.count - 1,
                       std::string_view(shown.text, static_cast<std::size_t>(shown.length)),
                       ExitCode::NoTextMemory);
    }
    completed[length] = '\n';
}

// Appends the pieces of one line of length bytes at text.
void appendPieces(Host& host, LineList& list, const char* text, std::size_t length,
                  bool addMissingNewline) {
    while (length > 0) {
        const std::size_t piece = length < LINE_PIECE_LIMIT ? length : LINE_PIECE_LIMIT;
        appendPiece(host, list, text, piece, addMissingNewline);
        text += piece;
        length -= piece;
    }
}

// A bit for every line of the bytes, all clear, when the list asks for its
// line ends; nullptr when it does not. The lines past a Ctrl-Z, not known
// yet, are counted too: a few bits more.
unsigned char* lineEndBits(Host& host, const LineList& list, const TextInPlace& text) {
    if (!list.keepLineEnds) {
        return nullptr;
    }
    std::size_t lines = 1;
    const char* end = text.bytes + text.size;
    for (const char* p = text.bytes;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
         nullptr;
         p++) {
        lines++;
    }
    auto* bits = static_cast<unsigned char*>(heapKeep(host.heap, lines / 8 + 1, BlockKind::Text));
    if (bits == nullptr) {
        reportNoMemory(host, 0, "", ExitCode::NoTextMemory);
    }
    std::memset(bits, 0, lines / 8 + 1);
    return bits;
}

// The nodes a load fills in a row, and the list they are appended to.
struct NodeFill {
    Host& host;
    LineList& list;
    unsigned char* crLfBits;  // where asked, a bit for each line: it ended in CR LF
    LineNode* next = nullptr; // the next free node, numbered list.nextId
    std::size_t room = 0;     // free nodes from next on
    std::size_t lines = 0;    // the lines taken so far
};

// Appends a node for a loaded piece of at most LINE_PIECE_LIMIT bytes, where
// it lies, linked straight after the tail: one node of a row taken at once.
void appendLoaded(NodeFill& fill, std::string_view text) {
    LineList& list = fill.list;
    if (fill.room == 0 && (fill.next = nodeRoom(fill.host.heap, list, fill.room)) == nullptr) {
        reportNoMemory(fill.host, list.count, text, ExitCode::NoNodeMemory);
    }
    const TextSpot spot = loadedTextAt(list.texts, list.loadedBytes,
                                       static_cast<std::size_t>(text.data() - list.loadedBytes));
    LineNode* node = fill.next++;
    fill.room--;
    *node = LineNode{NO_LINE, NO_LINE, spot.offset, static_cast<std::uint16_t>(text.size()),
                     spot.block};
    linkAtTail(list, node, list.nextId++);
    countLoaded(list);
}

// Appends the nodes of one line: where it lies when it is one piece that
// needs no completing, else piece by piece (the nodes taken so far are
// given up, as that takes nodes one at a time).
void appendLoadedLine(NodeFill& fill, std::string_view line, bool addMissingNewline) {
    if (line.size() <= LINE_PIECE_LIMIT && (!addMissingNewline || line.back() == '\n')) {
        appendLoaded(fill, line);
        return;
    }
    fill.room = 0;
    appendPieces(fill.host, fill.list, line.data(), line.size(), addMissingNewline);
}

// Takes the line that ends at the line feed at feed (text.size: the last
// line, without one) into place and into the list, noting its line end.
void takeLine(NodeFill& fill, TextInPlace& text, std::size_t feed, bool addMissingNewline) {
    const std::size_t read = text.read;
    const std::string_view line = takeLineInPlace(text, feed);
    if (fill.crLfBits != nullptr && text.read - read > line.size()) {
        fill.crLfBits[fill.lines / 8] |= static_cast<unsigned char>(1u << (fill.lines % 8));
    }
    fill.lines++;
    appendLoadedLine(fill, line, addMissingNewline);
}

// Brings the block into the text format and appends its pieces; returns the
// size of the text, and notes in the list how it stood in the file. The line
// feeds and the Ctrl-Z that ends the text are found 64 bytes at a time, in
// one pass; each line is moved into place before the next 64 are looked at,
// and only ever over bytes looked at already.
std::size_t takeLines(Host& host, LineList& list, char* bytes, std::size_t size,
                      bool addMissingNewline, bool skipMark) {
    TextInPlace text;
    startInPlace(text, bytes, size, skipMark);
    NodeFill fill{host, list, lineEndBits(host, list, text)};
    for (std::size_t at = text.read; at < text.size; at += FEED_SCAN_WIDTH) {
        const std::size_t left = text.size - at;
        const LineEnds ends =
            left >= FEED_SCAN_WIDTH ? lineEndsAt(bytes + at) : lineEndsOf(bytes + at, left);
        std::uint64_t feeds = ends.feeds;
        if (ends.stops != 0) { // the text ends at the first Ctrl-Z, and the scan with it
            const int stop = std::countr_zero(ends.stops);
            feeds &= (std::uint64_t{1} << stop) - 1;
            stopInPlace(text, at + static_cast<std::size_t>(stop));
        }
        for (; feeds != 0; feeds &= feeds - 1) {
            const std::size_t feed = at + static_cast<std::size_t>(std::countr_zero(feeds));
            takeLine(fill, text, feed, addMissingNewline);
        }
    }
    if (text.read < text.size) {
        takeLine(fill, text, text.size, addMissingNewline);
    }
    list.crLfEnds = fill.crLfBits;
    if (list.keepLineEnds && text.endedAtCtrlZ) {
        list.afterCtrlZ = std::string_view(bytes + text.size, size - text.size);
    }
    // A file that opened with a byte-order mark is not its text alone.
    const bool onlyText = !text.endedAtCtrlZ && !text.markSkipped;
    list.loadedAsCrLf = onlyText && !text.loneLineFeeds;
    list.loadedAsLf = onlyText && !text.crLfEnds;
    return text.written;
}

} // namespace

void loadLines(Host& host, LineList& list, TextReader& reader, bool addMissingNewline) {
    const bool skipMark = reader.skipMark;
    reader.skipMark = false;
    // Taken before reading, so that a change while the file is read shows.
    const FileInfo stamp =
        reader.fd >= 0 && reader.filled == 0 ? fileInfoOf(host.files, reader.fd) : FileInfo{};
    LoadBlock block;
    if (!readWhole(host, reader, stamp, block)) {
        if (block.bytes != nullptr) {
            heapRelease(host.heap, block.bytes);
        }
        return;
    }
    // The block is the list's from the first piece on, so that a lack of
    // memory part way leaves a list whose views are known for what they are.
    list.loadedBytes = block.bytes;
    list.loadedSize = block.size;
    if (!numberLoaded(list.texts, block.bytes, block.size)) {
        reportNoMemory(host, 0, "", ExitCode::NoTextMemory);
    }
    list.loadedSize = takeLines(host, list, block.bytes, block.size, addMissingNewline, skipMark);
    list.loadedStamp = stamp;
}
