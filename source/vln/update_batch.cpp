// The update loop, reading ahead in batches.
#include "update_batch.h"

#include "base/ascii_case.h"
#include "update_dispatch.h"
#include "update_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A batch holds at most this much, or a quarter of the loaded file when that
// is more, however short its lines: an endless update file (a device, a
// pipe) takes no more memory than that.
constexpr std::size_t BATCH_BYTES = 16u << 20;
// A batch takes update lines while what they cost fits into a fifth of the
// loaded file, less what the run holds besides the file and its nodes (the
// process itself, the texts edits gave the lines so far), and at least
// MIN_BATCH_COST: so a run's memory stays within 1.2 times the file while
// the edits leave room, and a batch still holds enough finds to pay for its
// pass over the file. A line costs its bytes and LINE_COST, a find
// FIND_COST more, a little over what its argument takes in the index and in
// its key table on a keyed file (where the key table's pass looks for the
// batch), growth of the vectors included.
constexpr std::size_t LINE_COST = 16;
constexpr std::size_t FIND_COST = 500;
constexpr std::size_t MIN_BATCH_COST = 4u << 20;
constexpr std::size_t PROCESS_BYTES = 2u << 20;

std::size_t batchBudget(const Editor& editor) {
    const std::size_t budget = editor.lines.loadedSize / 5;
    const std::size_t held = PROCESS_BYTES + editor.lines.texts.carved;
    return std::max(budget > held ? budget - held : 0, MIN_BATCH_COST);
}

// The argument of a find, as it lies in the piece; absent for any other line.
std::string_view findArgument(std::string_view piece, const UpdateParse& parse) {
    const UpdateCommand* command = commandOf(parse);
    return command != nullptr && isFind(command->kind) ? argumentIn(piece, parse)
                                                       : std::string_view();
}

std::size_t lineCost(const LineBuffer& line, const UpdateParse& parse) {
    const std::size_t bytes = static_cast<std::size_t>(line.length) + LINE_COST;
    const std::string_view piece(line.text, static_cast<std::size_t>(line.length));
    return findArgument(piece, parse).empty() ? bytes : bytes + FIND_COST;
}

// One piece of the batch: how long it is, how it parsed and where it stands.
struct BatchLine {
    UpdatePiece piece;
    std::uint16_t length;
};

struct UpdateBatch {
    std::string bytes;            // the pieces, back to back
    std::vector<BatchLine> lines; // one for each, in order
};

bool store(UpdateBatch& batch, const LineBuffer& line, const UpdatePiece& piece) {
    const std::size_t before = batch.bytes.size();
    try {
        batch.bytes.append(line.text, static_cast<std::size_t>(line.length));
        batch.lines.push_back(BatchLine{piece, static_cast<std::uint16_t>(line.length)});
        return true;
    } catch (const std::bad_alloc&) {
        batch.bytes.resize(before);
        return false;
    }
}

// Counts the update file's lines as their pieces come: a piece begins a
// line unless the one before was a whole piece without its line end. The
// line is shown as read, before a find upper-cases its argument; its first
// piece lies where the batch keeps it while it runs, a long line's first
// piece is kept for the pieces after it.
void notePlace(UpdatePlace& place, std::string_view piece) {
    if (!place.continues) {
        place.number++;
        place.line = piece;
    }
    place.continues =
        piece.size() == static_cast<std::size_t>(LINE_PIECE_LIMIT) && piece.back() != '\n';
    if (place.continues && place.line.data() == piece.data()) {
        std::memcpy(place.firstPiece.text, piece.data(), piece.size());
        place.firstPiece.length = static_cast<int>(piece.size());
        place.line = std::string_view(place.firstPiece.text, piece.size());
    }
}

void runPiece(Editor& editor, std::string_view piece, const UpdatePiece& parsed) {
    notePlace(editor.place, piece);
    LineBuffer& line = editor.commandLine;
    std::memcpy(line.text, piece.data(), piece.size());
    line.text[piece.size()] = '\0';
    line.length = static_cast<int>(piece.size());
    if (editor.detail) {
        consoleWrite(editor.host->console, piece);
    }
    runUpdatePiece(editor, parsed);
}

// The arguments of the batch's finds as the finds will compare them.
void prepareBatch(Editor& editor, const UpdateBatch& batch) {
    if (editor.finds.off || editor.lines.count == 0) {
        return;
    }
    const bool fold = !editor.caseSensitive;
    try {
        // Room for the most there can be (every line a find): pages that are
        // never touched cost nothing.
        std::string arguments;
        arguments.reserve(batch.bytes.size());
        std::vector<std::pair<std::size_t, FindKind>> ends;
        ends.reserve(batch.lines.size());
        std::size_t start = 0;
        for (const BatchLine& line : batch.lines) {
            const std::string_view piece = std::string_view(batch.bytes).substr(start, line.length);
            start += line.length;
            const std::string_view argument = findArgument(piece, line.piece.parse);
            if (line.piece.kind == PieceKind::Line && !argument.empty()) {
                for (char c : argument) {
                    arguments += fold ? asciiUpper(c) : c;
                }
                ends.emplace_back(arguments.size(), findKindOf(commandOf(line.piece.parse)->kind));
            }
        }
        std::vector<FindRequest> requests;
        requests.reserve(ends.size());
        start = 0;
        for (const auto& [end, kind] : ends) {
            requests.push_back(
                FindRequest{std::string_view(arguments).substr(start, end - start), kind});
            start = end;
        }
        prepareFinds(editor.finds, editor.lines, requests, fold);
    } catch (const std::bad_alloc&) {
        // The finds of this batch scan for themselves.
    }
}

void runBatch(Editor& editor, UpdateBatch& batch) {
    prepareBatch(editor, batch);
    std::size_t start = 0;
    for (const BatchLine& line : batch.lines) {
        runPiece(editor, std::string_view(batch.bytes).substr(start, line.length), line.piece);
        start += line.length;
    }
    std::string().swap(batch.bytes);
    std::vector<BatchLine>().swap(batch.lines);
    forgetFinds(editor.finds);
    heapReturnFreed(editor.host->heap);
}

} // namespace

void runUpdateLines(Editor& editor, TextReader& reader) {
    UpdateBatch batch;
    const std::size_t most = std::max(BATCH_BYTES, editor.lines.loadedSize / 4);
    std::size_t budget = batchBudget(editor);
    std::size_t cost = 0;
    LongLine longLine;
    while (readLine(reader, editor.commandLine)) {
        const UpdatePiece piece = parsePiece(longLine, reader, editor.commandLine);
        if (!store(batch, editor.commandLine, piece)) {
            const LineBuffer pending = editor.commandLine;
            runBatch(editor, batch);
            runPiece(editor,
                     std::string_view(pending.text, static_cast<std::size_t>(pending.length)),
                     piece);
        } else if ((cost += lineCost(editor.commandLine, piece.parse)) < budget &&
                   batch.bytes.size() + batch.lines.size() * sizeof(BatchLine) < most) {
            continue;
        } else {
            runBatch(editor, batch);
        }
        cost = 0;
        budget = batchBudget(editor);
    }
    runBatch(editor, batch);
}
