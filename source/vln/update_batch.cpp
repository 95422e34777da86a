// The update loop, reading ahead in batches.
#include "update_batch.h"

#include "lines/ascii_case.h"
#include "update_dispatch.h"
#include "update_parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A batch holds at most this much, or a quarter of the loaded file when that
// is more, however short its lines: an endless update file (a device, a
// pipe) takes no more memory than that.
constexpr std::size_t BATCH_BYTES = 16u << 20;
// What a batch of update lines costs while its finds are prepared and run
// (the lines, the index's table of their arguments, the pass's automaton)
// is about this much a line. A batch takes as many lines as fit into a
// fifth of the loaded file, less what the run holds besides the file and
// its nodes (the process itself, the texts edits gave the lines so far),
// and at least MIN_BATCH_LINES: so a run's memory stays near 1.2 times the
// file, and a batch still comes with enough finds to pay for its pass.
constexpr std::size_t BATCH_BYTES_A_LINE = 512;
constexpr std::size_t MIN_BATCH_LINES = 8192;
constexpr std::size_t PROCESS_BYTES = 2u << 20;

std::size_t batchLines(const Editor& editor) {
    const std::size_t budget = editor.lines.loadedSize / 5;
    const std::size_t held = PROCESS_BYTES + editor.host->heap.poolSize;
    const std::size_t lines = budget > held ? (budget - held) / BATCH_BYTES_A_LINE : 0;
    return std::max(lines, MIN_BATCH_LINES);
}

struct UpdateBatch {
    std::string bytes;             // the pieces, back to back
    std::vector<std::size_t> ends; // where each piece ends in bytes
};

std::string_view pieceOf(const UpdateBatch& batch, std::size_t i) {
    const std::size_t start = i == 0 ? 0 : batch.ends[i - 1];
    return std::string_view(batch.bytes).substr(start, batch.ends[i] - start);
}

bool store(UpdateBatch& batch, const LineBuffer& line) {
    try {
        batch.bytes.append(line.text, static_cast<std::size_t>(line.length));
        batch.ends.push_back(batch.bytes.size());
        return true;
    } catch (const std::bad_alloc&) {
        batch.bytes.resize(batch.ends.empty() ? 0 : batch.ends.back());
        return false;
    }
}

void runPiece(Editor& editor, std::string_view piece) {
    LineBuffer& line = editor.commandLine;
    std::memcpy(line.text, piece.data(), piece.size());
    line.text[piece.size()] = '\0';
    line.length = static_cast<int>(piece.size());
    if (editor.detail) {
        consoleWrite(editor.host->console, piece);
    }
    runUpdateLine(editor);
}

// The arguments of the batch's finds as the finds will compare them.
void prepareBatch(Editor& editor, const UpdateBatch& batch) {
    if (editor.finds.off || editor.lines.count == 0) {
        return;
    }
    const bool fold = !editor.caseSensitive;
    try {
        std::string arguments;
        std::vector<std::pair<std::size_t, FindKind>> ends;
        LineBuffer scratch;
        for (std::size_t i = 0; i < batch.ends.size(); i++) {
            const std::string_view piece = pieceOf(batch, i);
            std::memcpy(scratch.text, piece.data(), piece.size());
            scratch.text[piece.size()] = '\0';
            scratch.length = static_cast<int>(piece.size());
            const UpdateLine line = parseUpdateLine(scratch);
            const std::string_view argument = argumentText(line.commandArgument);
            if ((line.code == CommandCode::LL || line.code == CommandCode::FS) &&
                !argument.empty()) {
                for (char c : argument) {
                    arguments += fold ? asciiUpper(c) : c;
                }
                ends.emplace_back(arguments.size(), line.code == CommandCode::LL
                                                        ? FindKind::LineStart
                                                        : FindKind::Anywhere);
            }
        }
        std::vector<FindRequest> requests;
        std::size_t start = 0;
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
    for (std::size_t i = 0; i < batch.ends.size(); i++) {
        runPiece(editor, pieceOf(batch, i));
    }
    batch.bytes.clear();
    batch.ends.clear();
}

} // namespace

void runUpdateLines(Editor& editor, TextReader& reader) {
    UpdateBatch batch;
    const std::size_t most = std::max(BATCH_BYTES, editor.lines.loadedSize / 4);
    std::size_t lines = batchLines(editor);
    while (readLine(reader, editor.commandLine)) {
        if (!store(batch, editor.commandLine)) {
            const LineBuffer pending = editor.commandLine;
            runBatch(editor, batch);
            runPiece(editor,
                     std::string_view(pending.text, static_cast<std::size_t>(pending.length)));
        } else if (batch.bytes.size() + batch.ends.size() * sizeof(std::size_t) >= most ||
                   batch.ends.size() >= lines) {
            runBatch(editor, batch);
            lines = batchLines(editor);
        }
    }
    runBatch(editor, batch);
}
