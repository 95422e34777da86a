// The text-file format of both programs, read and written in blocks.
//
// On reading, CR LF and a lone LF end a line; a CR not followed by LF is an
// ordinary character, also when it is the last byte of a block or of the
// file; the first Ctrl-Z (0x1A) ends the file for good. Lines longer than
// 2047 characters arrive in pieces of 2047. A NUL byte is an ordinary
// character. On writing, every "\n" becomes CR LF (or stays a line feed
// alone, for a writer asked for Unix line ends) and nothing is added at the
// end. A read or write error is remembered in the reader or writer, so that
// it is never taken for the end of the file or for success.
//
// A reader asked to (skipByteOrderMark) passes over the UTF-8 byte-order mark
// an editor may put at the very start of a file; anywhere else, and in a file
// read without asking, its bytes are ordinary characters.
#pragma once

#include "files/file_layer.h"
#include "text/feed_scan.h"

#include <cstddef>
#include <cstring>
#include <string_view>

constexpr int LINE_BUFFER_SIZE = 2048;
constexpr int LINE_PIECE_LIMIT = LINE_BUFFER_SIZE - 1;
constexpr std::size_t TEXT_BLOCK_SIZE = 1 << 16;
constexpr std::size_t WRITEBACK_HINT_SIZE = 8u << 20;
// A writer's block holds this much more than the TEXT_BLOCK_SIZE it writes
// at a time, so that a file is written in whole blocks on their boundaries:
// the system then takes its pages in large runs (in writes a few bytes
// short of that, page by page, which took half again as long).
constexpr std::size_t WRITE_SLOP = 256;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline bool startsWithMark(std::string_view bytes) {
    return bytes.starts_with(BYTE_ORDER_MARK);
}

// One piece of a line: up to 2047 characters, room for a completing newline
// and the terminator.
struct LineBuffer {
    char text[LINE_BUFFER_SIZE + 1];
    int length = 0;
};

struct TextReader {
    const FileCalls* files = nullptr;
    int fd = -1;
    bool ended = false;    // the end of the file or a Ctrl-Z was reached
    bool skipMark = false; // a byte-order mark that opens the file is to be passed over
    FileResult failure;    // the read that failed; the reader has ended
    std::size_t position = 0;
    std::size_t filled = 0;
    char block[TEXT_BLOCK_SIZE];
};

// A writer either writes to fd or, started as a comparer, reads compareFd
// instead and only notes whether its bytes differ from what would be written.
struct TextWriter {
    const FileCalls* files = nullptr;
    int fd = -1;
    FileResult failure;        // the write (a comparer: the read) that failed; nothing
                               // is written (compared) after it
    bool lineFeedOnly = false; // "\n" is written as it is, not as CR LF
    std::size_t used = 0;
    std::size_t unhinted = 0; // bytes written since the last writeback hint
    int compareFd = -1;
    bool differs = false; // a comparer found a difference or could not read (failure)
    char block[TEXT_BLOCK_SIZE + WRITE_SLOP];
    char compared[TEXT_BLOCK_SIZE + WRITE_SLOP + 1];
};

void startReader(TextReader& reader, const FileCalls& files, int fd);
// Asks a reader that has read nothing yet to pass over a byte-order mark at
// the start of the file, in readLine as in loadLines.
inline void skipByteOrderMark(TextReader& reader) {
    reader.skipMark = true;
}
// Reads the next piece into buffer; false at the end of the file and after a
// read error (then reader.failure says why and the unfinished piece is dropped).
bool readLine(TextReader& reader, LineBuffer& buffer);
// After a piece of 2047 characters without a newline: whether the line goes
// on past that piece with more than its line end, that is, whether it is
// longer than 2047 characters. Reads ahead as far as it needs to tell.
bool lineGoesOn(TextReader& reader);
// Appends "\n" when the text is empty or does not end in one.
void completeLine(LineBuffer& buffer);

// The same format applied to bytes in memory where they lie, a line at a
// time: each line is moved down over the CRs of the CR LF ends before it, so
// the lines come out side by side, each ending in "\n" but the last one of
// bytes without a final line end. A line is not cut into pieces here.
struct TextInPlace {
    char* bytes = nullptr;
    std::size_t size = 0; // up to the first Ctrl-Z, once stopInPlace was told of it
    std::size_t read = 0;
    std::size_t written = 0;    // the bytes of the lines given so far
    bool endedAtCtrlZ = false;  // a Ctrl-Z cut the bytes short
    bool markSkipped = false;   // a byte-order mark opened the bytes and was passed over
    bool crLfEnds = false;      // some line ended in CR LF
    bool loneLineFeeds = false; // some line ended in LF alone
};

// With skipMark, a byte-order mark that opens the bytes is no part of the
// first line. The bytes are not searched for a Ctrl-Z here: the caller finds
// the first one in the same pass as the line feeds and tells stopInPlace,
// before it takes a line that ends past it.
void startInPlace(TextInPlace& text, char* bytes, std::size_t size, bool skipMark = false);

// Ends the text at the first Ctrl-Z, found at stop.
inline void stopInPlace(TextInPlace& text, std::size_t stop) {
    text.size = stop;
    text.endedAtCtrlZ = true;
}

// Moves count bytes down from from to to (below it), as one line is moved
// over the CRs before it: 16 at a time, each load before the store that
// could change its bytes, and the last 16 loaded first, so that no byte
// outside the two ranges is touched and no call is made for a line.
inline void moveDown(char* to, const char* from, std::size_t count) {
#if VT_FEED_SCAN_SSE2
    if (count >= 16) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16));
        for (std::size_t i = 0; i + 16 <= count; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), last);
        return;
    }
#endif
    std::memmove(to, from, count);
}

// Takes the line that ends at the line feed at feed (text.size: the last
// line, without a line end), which must be the first line feed from
// text.read on; gives it moved into place.
inline std::string_view takeLineInPlace(TextInPlace& text, std::size_t feed) {
    char* bytes = text.bytes;
    const std::size_t read = text.read;
    const bool fed = feed < text.size;
    const bool crLf = fed && feed > read && bytes[feed - 1] == '\r';
    text.loneLineFeeds |= fed && !crLf;
    text.crLfEnds |= crLf;
    const std::size_t body = feed - read - (crLf ? 1 : 0);
    if (text.written != read) {
        moveDown(bytes + text.written, bytes + read, body);
    }
    std::size_t length = body;
    if (fed) {
        bytes[text.written + length++] = '\n';
    }
    const std::string_view line(bytes + text.written, length);
    text.written += length;
    text.read = fed ? feed + 1 : text.size;
    return line;
}

void startWriter(TextWriter& writer, const FileCalls& files, int fd, bool lineFeedOnly = false);
// A writer that writes nothing and compares with the file read from fd
// (finishComparing tells the result).
void startComparer(TextWriter& writer, const FileCalls& files, int fd, bool lineFeedOnly = false);
void writeText(TextWriter& writer, const char* text, std::size_t length);
// Writes out what is buffered; the first write that failed, this or an
// earlier one, or nothing when all went out.
FileResult flushWriter(TextWriter& writer);
// A comparer's end: whether the bytes given equal the file's whole content.
// A read that failed counts as a difference (writer.failure says why).
bool finishComparing(TextWriter& comparer);
