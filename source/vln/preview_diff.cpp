// The preview's diff: the two walks, the changes between their common lines,
// and the hunks printed from them.
#include "preview_diff.h"

#include "vln_texts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CONTEXT = 3;
constexpr std::size_t FLUSH_SIZE = 1 << 16;

// One line of the source file: its text as loaded, what the file held past a
// Ctrl-Z on the same line, and its line end as the file has it. A line that
// is plain is the text of the loaded pieces firstPlace onwards and nothing
// more, so an output line can be common with it.
struct FileLine {
    std::string_view text;
    std::string_view rest;
    std::string_view end;
    int firstPlace = 0;
    int pieces = 0;
    bool plain = false;
};

struct FileWalk {
    const LineList* list = nullptr;
    std::size_t at = 0;   // where the next line begins in the loaded text
    std::size_t line = 0; // its number in the file, from 0
    int place = 0;        // the place of its first piece
    std::string_view pastCtrlZ;
};

// One line of the output: the nodes from first on that make it.
struct OutputLine {
    const LineNode* first = nullptr;
    int pieces = 0;
    bool ended = false; // its last piece ends in "\n"
};

struct OutputWalk {
    const LineList* list = nullptr;
    const LineNode* next = nullptr;
};

// A change: the file's lines [fileFrom, fileTo) give way to the output's
// lines [outFrom, outTo).
struct Change {
    std::size_t fileFrom, fileTo, outFrom, outTo;
};

struct Preview {
    Editor* editor = nullptr;
    std::string_view outputEnd; // what each output line ends in
    std::vector<Change> changes;
    std::size_t fileLines = 0;
    std::size_t outputLines = 0;
    std::string out; // what is to be written yet
};

// The next line of the bytes past the Ctrl-Z: its text and line end.
void takeLineAfterCtrlZ(FileWalk& walk, std::string_view& text, std::string_view& end) {
    const std::size_t feed = walk.pastCtrlZ.find('\n');
    const bool ended = feed != std::string_view::npos;
    text = walk.pastCtrlZ.substr(0, ended ? feed : walk.pastCtrlZ.size());
    end = ended ? "\n" : "";
    walk.pastCtrlZ.remove_prefix(text.size() + (ended ? 1 : 0));
}

void startFileWalk(FileWalk& walk, const LineList& list) {
    walk = FileWalk{};
    walk.list = &list;
    walk.pastCtrlZ = list.afterCtrlZ;
}

bool nextFileLine(FileWalk& walk, FileLine& line) {
    const LineList& list = *walk.list;
    line = FileLine{};
    line.firstPlace = walk.place;
    if (walk.at >= list.loadedSize) {
        if (walk.pastCtrlZ.empty()) {
            return false;
        }
        takeLineAfterCtrlZ(walk, line.text, line.end);
        return true;
    }
    const char* bytes = list.loadedBytes + walk.at;
    const std::size_t left = list.loadedSize - walk.at;
    const auto* feed = static_cast<const char*>(std::memchr(bytes, '\n', left));
    const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - bytes) + 1 : left;
    line.text = std::string_view(bytes, feed != nullptr ? length - 1 : length);
    line.end = feed == nullptr ? "" : endedInCrLf(list, walk.line) ? "\r\n" : "\n";
    line.pieces = static_cast<int>((length + LINE_PIECE_LIMIT - 1) / LINE_PIECE_LIMIT);
    line.plain = true;
    walk.at += length;
    walk.line++;
    walk.place += line.pieces;
    if (feed == nullptr && !walk.pastCtrlZ.empty()) { // the Ctrl-Z stood in this line
        takeLineAfterCtrlZ(walk, line.rest, line.end);
        line.plain = false;
    }
    return true;
}

bool nextOutputLine(OutputWalk& walk, OutputLine& line) {
    line = OutputLine{walk.next, 0, false};
    while (walk.next != nullptr && !line.ended) {
        const std::string_view text = lineText(*walk.list, *walk.next);
        line.ended = !text.empty() && text.back() == '\n';
        line.pieces++;
        walk.next = nextLine(*walk.list, *walk.next);
    }
    return line.pieces > 0;
}

// The place of the output line's first piece when its pieces are loaded
// ones, as loaded and in the order of the file; -1 otherwise.
int loadedRun(const LineList& list, const OutputLine& line) {
    const LineNode* node = line.first;
    const int first = placeInLoadedFile(list, *node);
    for (int k = 0; k < line.pieces; k++, node = nextLine(list, *node)) {
        if (!isLoadedBlock(list.texts, node->block) ||
            placeInLoadedFile(list, *node) != first + k) {
            return -1;
        }
    }
    return first;
}

std::string fileBytes(const FileLine& line) {
    std::string bytes(line.text);
    bytes += line.rest;
    bytes += line.end;
    return bytes;
}

std::string outputBytes(const Preview& preview, const OutputLine& line) {
    const LineList& list = preview.editor->lines;
    std::string bytes;
    const LineNode* node = line.first;
    for (int k = 0; k < line.pieces; k++, node = nextLine(list, *node)) {
        bytes += lineText(list, *node);
    }
    if (line.ended) {
        bytes.pop_back();
        bytes += preview.outputEnd;
    }
    return bytes;
}

// The lines of the change being gathered, and of a change of one side only
// that was found and may yet move down: diff shows such a change as late as
// it can, past the common lines that equal its first ones.
struct ChangeFinder {
    Preview* preview = nullptr;
    Change change{0, 0, 0, 0};
    std::vector<FileLine> gone;
    std::vector<OutputLine> come;
    bool held = false;
    Change heldChange{0, 0, 0, 0};
    std::vector<std::string> heldLines; // its lines, from heldFront on
    std::size_t heldFront = 0;
};

// Records the held change; one that begins where the last one ends is the
// same change, its removed lines shown first.
void releaseHeld(ChangeFinder& finder) {
    if (!finder.held) {
        return;
    }
    finder.held = false;
    std::vector<Change>& changes = finder.preview->changes;
    const Change& next = finder.heldChange;
    if (!changes.empty() && changes.back().fileTo == next.fileFrom &&
        changes.back().outTo == next.outFrom) {
        changes.back().fileTo = next.fileTo;
        changes.back().outTo = next.outTo;
        return;
    }
    changes.push_back(next);
}

// Takes the change gathered, less the lines equal on both sides at its start
// and at its end: recorded, held when it has lines of one side only, or
// nothing when no line is left.
void closeChange(ChangeFinder& finder) {
    const Preview& preview = *finder.preview;
    const std::vector<FileLine>& gone = finder.gone;
    const std::vector<OutputLine>& come = finder.come;
    std::size_t front = 0;
    while (front < gone.size() && front < come.size() &&
           fileBytes(gone[front]) == outputBytes(preview, come[front])) {
        front++;
    }
    std::size_t back = 0;
    while (back < gone.size() - front && back < come.size() - front &&
           fileBytes(gone[gone.size() - 1 - back]) ==
               outputBytes(preview, come[come.size() - 1 - back])) {
        back++;
    }
    const Change& c = finder.change;
    const Change left{c.fileFrom + front, c.fileTo - back, c.outFrom + front, c.outTo - back};
    if (left.fileFrom == left.fileTo && left.outFrom == left.outTo) {
        return;
    }
    releaseHeld(finder);
    finder.held = true;
    finder.heldChange = left;
    finder.heldLines.clear();
    finder.heldFront = 0;
    for (std::size_t k = front; k < gone.size() - back; k++) {
        finder.heldLines.push_back(fileBytes(gone[k]));
    }
    for (std::size_t k = front; k < come.size() - back; k++) {
        finder.heldLines.push_back(outputBytes(preview, come[k]));
    }
    if (left.fileFrom != left.fileTo && left.outFrom != left.outTo) {
        releaseHeld(finder);
    }
}

// The common line that ends the change gathered: when the held change ends
// right before it and begins with a line equal to it, the change moves down
// by one line; otherwise it stays where it is.
void passCommonLine(ChangeFinder& finder, const FileLine& file) {
    Change& held = finder.heldChange;
    const Change& before = finder.change;
    if (!finder.held || held.fileTo != before.fileTo || held.outTo != before.outTo) {
        releaseHeld(finder);
        return;
    }
    std::string bytes = fileBytes(file);
    if (finder.heldLines[finder.heldFront] != bytes) {
        releaseHeld(finder);
        return;
    }
    finder.heldFront++;
    finder.heldLines.push_back(std::move(bytes));
    held = Change{held.fileFrom + 1, held.fileTo + 1, held.outFrom + 1, held.outTo + 1};
}

// Whether the output line, whose pieces are loaded ones from place on, is
// the whole file line with the same line end.
bool sameLoadedLine(const Preview& preview, const FileLine& file, const OutputLine& output,
                    int place) {
    const std::string_view end = output.ended ? preview.outputEnd : "";
    return file.plain && file.firstPlace == place && file.pieces == output.pieces &&
           file.end == end;
}

// Walks both sides once and records every change between their common lines.
void findChanges(Preview& preview) {
    const LineList& list = preview.editor->lines;
    ChangeFinder finder;
    finder.preview = &preview;
    Change& change = finder.change;
    FileWalk files;
    startFileWalk(files, list);
    OutputWalk outputs{&list, list.head};
    FileLine file;
    bool haveFile = nextFileLine(files, file);
    OutputLine output;
    while (nextOutputLine(outputs, output)) {
        const int place = loadedRun(list, output);
        for (; place >= 0 && haveFile && file.firstPlace + file.pieces <= place;
             haveFile = nextFileLine(files, file)) {
            finder.gone.push_back(file);
            change.fileTo++;
        }
        if (place >= 0 && haveFile && sameLoadedLine(preview, file, output, place)) {
            closeChange(finder);
            passCommonLine(finder, file);
            finder.gone.clear();
            finder.come.clear();
            change =
                Change{change.fileTo + 1, change.fileTo + 1, change.outTo + 1, change.outTo + 1};
            haveFile = nextFileLine(files, file);
            continue;
        }
        finder.come.push_back(output);
        change.outTo++;
    }
    for (; haveFile; haveFile = nextFileLine(files, file)) {
        finder.gone.push_back(file);
        change.fileTo++;
    }
    closeChange(finder);
    releaseHeld(finder);
    preview.fileLines = change.fileTo;
    preview.outputLines = change.outTo;
}

void flushOut(Preview& preview, std::size_t above) {
    if (preview.out.size() > above) {
        consoleWrite(preview.editor->host->console, preview.out);
        preview.out.clear();
    }
}

void putLine(Preview& preview, char mark, const std::string& bytes) {
    preview.out += mark;
    preview.out += bytes;
    if (bytes.empty() || bytes.back() != '\n') {
        preview.out += VLN_NO_NEWLINE_AT_END;
    }
    flushOut(preview, FLUSH_SIZE);
}

// A range of a hunk's header: its first line (1-based; the line before it
// when it is empty) and its length, left out when 1.
std::string rangeText(std::size_t from, std::size_t to) {
    if (to - from == 1) {
        return std::to_string(from + 1);
    }
    return std::to_string(to == from ? from : from + 1) + "," + std::to_string(to - from);
}

// The number in at least width digits, zeros before it.
std::string digits(long long number, std::size_t width) {
    std::string text = std::to_string(number);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

// Nanoseconds since 1970 as a diff header gives a time, in UTC.
std::string timeText(long long nanoseconds) {
    long long seconds = nanoseconds / NANOSECONDS_PER_SECOND;
    long long fraction = nanoseconds % NANOSECONDS_PER_SECOND;
    if (fraction < 0) {
        fraction += NANOSECONDS_PER_SECOND;
        seconds--;
    }
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    // Days to a civil date (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + " " +
           digits(rest / 3600, 2) + ":" + digits(rest / 60 % 60, 2) + ":" + digits(rest % 60, 2) +
           "." + digits(fraction, 9) + " +0000";
}

struct Walks {
    FileWalk files;
    OutputWalk outputs;
    std::size_t fileAt = 0;
    std::size_t outAt = 0;
};

void skipTo(Walks& walks, std::size_t fileLine, std::size_t outLine) {
    FileLine file;
    for (; walks.fileAt < fileLine; walks.fileAt++) {
        nextFileLine(walks.files, file);
    }
    OutputLine output;
    for (; walks.outAt < outLine; walks.outAt++) {
        nextOutputLine(walks.outputs, output);
    }
}

// Prints the file's lines up to fileLine as removed, or as context when the
// output has them too (then the output's walk goes along).
void putFileLines(Preview& preview, Walks& walks, std::size_t fileLine, bool context) {
    FileLine file;
    OutputLine output;
    for (; walks.fileAt < fileLine; walks.fileAt++) {
        nextFileLine(walks.files, file);
        putLine(preview, context ? ' ' : '-', fileBytes(file));
        if (context) {
            nextOutputLine(walks.outputs, output);
            walks.outAt++;
        }
    }
}

void putOutputLines(Preview& preview, Walks& walks, std::size_t outLine) {
    OutputLine output;
    for (; walks.outAt < outLine; walks.outAt++) {
        nextOutputLine(walks.outputs, output);
        putLine(preview, '+', outputBytes(preview, output));
    }
}

// Prints the hunk of changes [first, last] with its context.
void putHunk(Preview& preview, Walks& walks, std::size_t first, std::size_t last) {
    const Change& head = preview.changes[first];
    const Change& tail = preview.changes[last];
    const std::size_t before = std::min(head.fileFrom, CONTEXT);
    const std::size_t after = std::min(preview.fileLines - tail.fileTo, CONTEXT);
    skipTo(walks, head.fileFrom - before, head.outFrom - before);
    preview.out += "@@ -" + rangeText(head.fileFrom - before, tail.fileTo + after) + " +" +
                   rangeText(head.outFrom - before, tail.outTo + after) + " @@\n";
    for (std::size_t k = first; k <= last; k++) {
        const Change& change = preview.changes[k];
        putFileLines(preview, walks, change.fileFrom, true);
        putFileLines(preview, walks, change.fileTo, false);
        putOutputLines(preview, walks, change.outTo);
    }
    putFileLines(preview, walks, tail.fileTo + after, true);
}

void putHeader(Preview& preview) {
    const Editor& editor = *preview.editor;
    preview.out += std::string("--- ") + editor.sourceName + "\t" +
                   timeText(editor.lines.loadedStamp.modified) + "\n";
    preview.out += std::string("+++ ") + editor.outputName + "\t" +
                   timeText(clockWallTime(editor.host->clock)) + "\n";
}

} // namespace

void printPreview(Editor& editor) {
    Preview preview;
    preview.editor = &editor;
    preview.outputEnd = editor.lineFeedOnly ? "\n" : "\r\n";
    findChanges(preview);
    if (preview.changes.empty()) {
        return;
    }
    putHeader(preview);
    Walks walks;
    startFileWalk(walks.files, editor.lines);
    walks.outputs = OutputWalk{&editor.lines, editor.lines.head};
    for (std::size_t first = 0; first < preview.changes.size();) {
        std::size_t last = first;
        while (last + 1 < preview.changes.size() &&
               preview.changes[last + 1].fileFrom - preview.changes[last].fileTo <= 2 * CONTEXT) {
            last++;
        }
        putHunk(preview, walks, first, last);
        first = last + 1;
    }
    flushOut(preview, 0);
}
