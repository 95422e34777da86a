// Block-wise reading and writing of the text-file format.
//
// The reader copies runs of plain bytes found with memchr and stops only at
// LF, CR and Ctrl-Z. A CR needs one byte of look-ahead; when it is the last byte
// of a block, the next block is read before deciding, so the result never
// depends on where a block ends.
#include "text/text_file.h"

#include "text/feed_scan.h"

#include <bit>

#include <cstring>

void startReader(TextReader& reader, const FileCalls& files, int fd) {
    reader.files = &files;
    reader.fd = fd;
    reader.ended = false;
    reader.failure = FileResult{};
    reader.position = 0;
    reader.filled = 0;
}

// Makes at least one unread byte available; false at the end or on an error.
static bool refill(TextReader& reader) {
    if (reader.ended) {
        return false;
    }
    const FileRead got = fileRead(*reader.files, reader.fd, reader.block, TEXT_BLOCK_SIZE);
    if (got.count == 0) {
        reader.ended = true;
        reader.failure = got.failure;
        return false;
    }
    reader.position = 0;
    reader.filled = got.count;
    return true;
}

static bool available(TextReader& reader) {
    return !reader.ended && (reader.position < reader.filled || refill(reader));
}

// The first of LF, CR and Ctrl-Z in [from, end), or end. Each is looked for
// with memchr only up to the first hit so far, so a line costs three short
// vector scans instead of a test per byte.
static const char* firstSpecial(const char* from, const char* end) {
    const char* stop = end;
    for (char special : {'\n', '\r', '\x1A'}) {
        const void* hit = std::memchr(from, special, static_cast<std::size_t>(stop - from));
        if (hit != nullptr) {
            stop = static_cast<const char*>(hit);
        }
    }
    return stop;
}

// Copies plain bytes until a special one or the limit; returns how many.
static int copyPlain(TextReader& reader, char* out, int room) {
    std::size_t limit = reader.filled - reader.position;
    if (limit > static_cast<std::size_t>(room)) {
        limit = static_cast<std::size_t>(room);
    }
    const char* from = reader.block + reader.position;
    std::size_t n = static_cast<std::size_t>(firstSpecial(from, from + limit) - from);
    std::memcpy(out, from, n);
    reader.position += n;
    return static_cast<int>(n);
}

// Passes over a byte-order mark at the start, reading until its three bytes
// could be there. The end of the file is left for refill to find, so that
// the bytes read here are still delivered.
static void dropMark(TextReader& reader) {
    reader.skipMark = false;
    while (reader.filled - reader.position < BYTE_ORDER_MARK.size() && !reader.ended) {
        const std::size_t at = reader.filled;
        const FileRead got =
            fileRead(*reader.files, reader.fd, reader.block + at, TEXT_BLOCK_SIZE - at);
        if (got.count == 0) {
            if (!got.failure.ok()) {
                reader.ended = true;
                reader.failure = got.failure;
            }
            return;
        }
        reader.filled += got.count;
    }
    const std::string_view held(reader.block + reader.position, reader.filled - reader.position);
    if (startsWithMark(held)) {
        reader.position += BYTE_ORDER_MARK.size();
    }
}

bool readLine(TextReader& reader, LineBuffer& buffer) {
    if (reader.skipMark) {
        dropMark(reader);
    }
    int stored = 0;
    char* out = buffer.text;
    while (stored < LINE_PIECE_LIMIT && available(reader)) {
        stored += copyPlain(reader, out + stored, LINE_PIECE_LIMIT - stored);
        if (stored == LINE_PIECE_LIMIT || reader.position == reader.filled) {
            continue;
        }
        char c = reader.block[reader.position++];
        if (c == '\x1A') {
            reader.ended = true;
            break;
        }
        if (c == '\r') {
            if (available(reader) && reader.block[reader.position] == '\n') {
                reader.position++;
                out[stored++] = '\n';
                break;
            }
            if (!reader.failure.ok()) {
                break;
            }
        }
        out[stored++] = c;
        if (c == '\n') {
            break;
        }
    }
    out[stored] = '\0';
    buffer.length = stored;
    return stored > 0 && reader.failure.ok();
}

bool lineGoesOn(TextReader& reader) {
    if (!available(reader)) {
        return false;
    }
    const char c = reader.block[reader.position];
    if (c == '\n' || c == '\x1A') {
        return false;
    }
    if (c != '\r') {
        return true;
    }
    // A CR ends the line only with an LF behind it; one that ends the block
    // is kept at its start, and what follows is read behind it.
    if (reader.position + 1 == reader.filled) {
        reader.block[0] = '\r';
        reader.position = 0;
        const FileRead got =
            fileRead(*reader.files, reader.fd, reader.block + 1, TEXT_BLOCK_SIZE - 1);
        reader.filled = 1 + got.count;
        if (!got.failure.ok()) {
            reader.ended = true;
            reader.failure = got.failure;
        }
    }
    return reader.position + 1 == reader.filled || reader.block[reader.position + 1] != '\n';
}

void completeLine(LineBuffer& buffer) {
    if (buffer.length == 0 || buffer.text[buffer.length - 1] != '\n') {
        buffer.text[buffer.length++] = '\n';
        buffer.text[buffer.length] = '\0';
    }
}

void startInPlace(TextInPlace& text, char* bytes, std::size_t size, bool skipMark) {
    text = TextInPlace{};
    text.bytes = bytes;
    text.size = size;
    // The mark holds no Ctrl-Z, so one that ends the text later cannot cut it.
    text.markSkipped = skipMark && startsWithMark(std::string_view(bytes, size));
    text.read = text.markSkipped ? BYTE_ORDER_MARK.size() : 0;
}

void startWriter(TextWriter& writer, const FileCalls& files, int fd, bool lineFeedOnly) {
    writer.files = &files;
    writer.fd = fd;
    writer.failure = FileResult{};
    writer.lineFeedOnly = lineFeedOnly;
    writer.used = 0;
    writer.unhinted = 0;
    writer.compareFd = -1;
    writer.differs = false;
}

void startComparer(TextWriter& writer, const FileCalls& files, int fd, bool lineFeedOnly) {
    startWriter(writer, files, -1, lineFeedOnly);
    writer.compareFd = fd;
}

// Reads as many bytes as the block holds (one more at the end, which must not
// be there) and compares; a read error counts as a difference.
static void compareBlock(TextWriter& writer, bool atEnd) {
    std::size_t want = atEnd ? writer.used + 1 : writer.used;
    std::size_t done = 0;
    while (!writer.differs && done < want) {
        const FileRead got =
            fileRead(*writer.files, writer.compareFd, writer.compared, want - done);
        const std::size_t n = got.count;
        bool beyond = done + n > writer.used;
        if (!got.failure.ok() || (n == 0 && (!atEnd || done < writer.used)) || beyond ||
            std::memcmp(writer.block + done, writer.compared, n) != 0) {
            writer.differs = true;
            writer.failure = got.failure;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    writer.used = 0;
}

// Writes bytes out; every few MiB the system is asked to start writing them
// to disk, so that a large file's final sync does not wait for it all.
static void writeOut(TextWriter& writer, const char* bytes, std::size_t size) {
    if (writer.failure.ok() && size > 0) {
        writer.failure = fileWriteAll(*writer.files, writer.fd, bytes, size);
    }
    writer.unhinted += size;
    if (writer.unhinted >= WRITEBACK_HINT_SIZE) {
        fileStartWriteback(*writer.files, writer.fd);
        writer.unhinted = 0;
    }
}

static void drain(TextWriter& writer) {
    if (writer.compareFd >= 0) {
        compareBlock(writer, false);
        return;
    }
    writeOut(writer, writer.block, writer.used);
    writer.used = 0;
}

// The bytes the block holds at most.
constexpr std::size_t WRITE_ROOM = TEXT_BLOCK_SIZE + WRITE_SLOP;

// Makes room in a full block: a writer writes one whole TEXT_BLOCK_SIZE and
// keeps the few bytes past it for the next, so that every write but the last
// is a whole block on a block's boundary; a comparer compares all it holds.
static void makeRoom(TextWriter& writer) {
    if (writer.compareFd >= 0 || writer.used < TEXT_BLOCK_SIZE) {
        drain(writer);
        return;
    }
    writeOut(writer, writer.block, TEXT_BLOCK_SIZE);
    writer.used -= TEXT_BLOCK_SIZE;
    std::memmove(writer.block, writer.block + TEXT_BLOCK_SIZE, writer.used);
}

#if VT_FEED_SCAN_SSE2
// Copies count bytes 16 at a time: it may read and store up to 15 bytes
// past them (the next copy writes over what it stored there).
static char* copyWide(char* to, const char* from, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    return to + count;
}

// Copies text into the block with a CR put before each LF, 64 bytes at a
// time while the text holds 16 more and the block has room for 64 line
// feeds: the feeds of the 64 are found at once, and the bytes between two
// go in wide copies, so that no step waits for the one before to find its
// feed. Returns how many bytes of text it took.
static std::size_t putCrLfChunks(TextWriter& writer, const char* text, std::size_t length) {
    std::size_t taken = 0;
    char* out = writer.block + writer.used;
    const char* const last = writer.block + WRITE_ROOM - (2 * FEED_SCAN_WIDTH + 16);
    while (length - taken >= FEED_SCAN_WIDTH + 16 && out <= last) {
        const char* chunk = text + taken;
        std::size_t from = 0;
        for (std::uint64_t feeds = lineEndsAt(chunk).feeds; feeds != 0; feeds &= feeds - 1) {
            const auto feed = static_cast<std::size_t>(std::countr_zero(feeds));
            out = copyWide(out, chunk + from, feed - from);
            out[0] = '\r';
            out[1] = '\n';
            out += 2;
            from = feed + 1;
        }
        out = copyWide(out, chunk + from, FEED_SCAN_WIDTH - from);
        taken += FEED_SCAN_WIDTH;
    }
    writer.used = static_cast<std::size_t>(out - writer.block);
    return taken;
}

// The same 16 bytes at a time while the text and the block have room for a
// whole 16 (each copy may store past its end; the next one writes over
// that), for what is left; returns how many bytes of text it took.
static std::size_t putCrLfRuns(TextWriter& writer, const char* text, std::size_t length) {
    const __m128i feed = _mm_set1_epi8('\n');
    std::size_t taken = 0;
    std::size_t used = writer.used;
    while (length - taken >= 16 && WRITE_ROOM - used >= 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + taken));
        const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(writer.block + used), v);
        if (feeds == 0) {
            used += 16;
            taken += 16;
            continue;
        }
        const auto plain = static_cast<std::size_t>(std::countr_zero(feeds));
        used += plain;
        writer.block[used++] = '\r';
        writer.block[used++] = '\n';
        taken += plain + 1;
    }
    writer.used = used;
    return taken;
}
#endif

void writeText(TextWriter& writer, const char* text, std::size_t length) {
    // With LF line ends a long run needs no CR put in: it goes out where it lies.
    if (writer.lineFeedOnly && writer.compareFd < 0 && length >= TEXT_BLOCK_SIZE) {
        drain(writer);
        writeOut(writer, text, length);
        return;
    }
#if VT_FEED_SCAN_SSE2
    while (!writer.lineFeedOnly && length >= 16) {
        std::size_t taken = putCrLfChunks(writer, text, length);
        taken += putCrLfRuns(writer, text + taken, length - taken);
        text += taken;
        length -= taken;
        if (length >= 16) {
            makeRoom(writer);
        }
    }
#endif
    while (length > 0) {
        if (writer.used + 2 >= WRITE_ROOM) {
            makeRoom(writer);
        }
        std::size_t room = WRITE_ROOM - 2 - writer.used;
        std::size_t run = length < room ? length : room;
        const void* newline = std::memchr(text, '\n', run);
        if (newline != nullptr) {
            run = static_cast<std::size_t>(static_cast<const char*>(newline) - text);
        }
        std::memcpy(writer.block + writer.used, text, run);
        writer.used += run;
        text += run;
        length -= run;
        if (newline != nullptr) {
            if (!writer.lineFeedOnly) {
                writer.block[writer.used++] = '\r';
            }
            writer.block[writer.used++] = '\n';
            text++;
            length--;
        }
    }
}

FileResult flushWriter(TextWriter& writer) {
    drain(writer);
    return writer.failure;
}

bool finishComparing(TextWriter& comparer) {
    compareBlock(comparer, true);
    return !comparer.differs;
}
