// Fuzz target: the text reader on any bytes. The pieces must follow the line
// rules (at most 2047 characters, a newline only at a piece's end, a piece
// without one only at 2047 characters or at the end), join up to the bytes
// as text mode reads them, and be written back as those bytes with CR LF.
//
// The line store's load of the same bytes must give the same pieces, where
// they lie in one block, and the same notes on how lines ended; completed,
// as tsy loads its log, each piece gains a newline where it lacks one, and
// the list counts no line from the first such piece on as still loaded.
//
// When the first byte has its high bit set, the input is moved to the end of
// the reader's first block, so that CR LF pairs and lone CRs meet a block
// boundary.
#include "fuzz_support.h"
#include "list_check.h"
#include "text/line_file.h"
#include "text/text_file.h"

#include <unistd.h>
#include <vector>

namespace {

std::string placed(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 0x80) != 0) {
        std::size_t shift = TEXT_BLOCK_SIZE - 1 - (data[0] & 0x07);
        bytes = std::string(shift, 'p') + bytes.substr(1);
    }
    return bytes;
}

std::vector<std::string> readPieces(const std::string& bytes) {
    const FileCalls& files = SYSTEM_FILE_CALLS;
    int fd = memoryFile(bytes);
    static TextReader reader;
    startReader(reader, files, fd);
    LineBuffer buffer;
    std::vector<std::string> pieces;
    while (readLine(reader, buffer)) {
        FUZZ_CHECK(buffer.length > 0 && buffer.length <= LINE_PIECE_LIMIT);
        FUZZ_CHECK(buffer.text[buffer.length] == '\0');
        pieces.emplace_back(buffer.text, static_cast<std::size_t>(buffer.length));
    }
    FUZZ_CHECK(reader.failure.ok());
    FUZZ_CHECK(!readLine(reader, buffer)); // the end stays the end
    close(fd);
    return pieces;
}

void checkLoaded(const std::string& bytes, const std::vector<std::string>& pieces,
                 bool addMissingNewline) {
    Host host;
    int fd = memoryFile(bytes);
    static TextReader reader;
    startReader(reader, host.files, fd);
    LineList list;
    loadLines(host, list, reader, addMissingNewline);
    close(fd);
    FUZZ_CHECK(reader.failure.ok() && listFault(list).empty());
    FUZZ_CHECK(list.count == static_cast<int>(pieces.size()));
    FUZZ_CHECK(std::pair(list.loadedAsCrLf, list.loadedAsLf) == lineEndsOf(bytes));
    const LineNode* node = list.head;
    int intact = -1; // the place of the first completed piece
    for (const std::string& piece : pieces) {
        const bool completed = addMissingNewline && piece.back() != '\n';
        if (completed && intact < 0) {
            intact = placeInLoadedFile(list, *node);
        }
        FUZZ_CHECK(lineText(list, *node) == (completed ? piece + "\n" : piece));
        // A completed piece has a text of its own; any other is still as loaded.
        const int place = placeInLoadedFile(list, *node);
        FUZZ_CHECK(place >= 0 && (loadedLine(list, place) == node) == !completed);
        node = nextLine(list, *node);
    }
    // The lines before the first completed piece are the ones still as loaded.
    FUZZ_CHECK(list.intactLines == (intact < 0 ? list.count : intact));
}

std::string writtenBack(const std::vector<std::string>& pieces) {
    const FileCalls& files = SYSTEM_FILE_CALLS;
    int fd = memoryFile("");
    static TextWriter writer;
    startWriter(writer, files, fd);
    for (const std::string& piece : pieces) {
        writeText(writer, piece.data(), piece.size());
    }
    FUZZ_CHECK(flushWriter(writer).ok());
    std::string bytes = memoryFileBytes(fd);
    close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes = placed(data, size);
    std::vector<std::string> pieces = readPieces(bytes);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); i++) {
        const std::string& piece = pieces[i];
        std::size_t newline = piece.find('\n');
        FUZZ_CHECK(newline == std::string::npos || newline == piece.size() - 1);
        bool last = i + 1 == pieces.size();
        FUZZ_CHECK(newline != std::string::npos || last ||
                   piece.size() == static_cast<std::size_t>(LINE_PIECE_LIMIT));
        joined += piece;
    }
    std::string content = textModeContent(bytes);
    FUZZ_CHECK(joined == content);
    FUZZ_CHECK(writtenBack(pieces) == textModeBytes(content));
    checkLoaded(bytes, pieces, false);
    checkLoaded(bytes, pieces, true);
    return 0;
}
