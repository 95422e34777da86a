// Writing a line store out, and telling without a write whether it would
// give the bytes of the file it was loaded from.
#include "text/line_file.h"

#include <cstring>

// The same file, as it was: a file whose number is not known (0, as some
// Windows file systems give) could be any file.
static bool standsAsLoaded(const FileInfo& then, const FileInfo& now) {
    return then.isRegular && now.isRegular && then.inode != 0 && isSameFile(then, now) &&
           then.size == now.size && then.modified == now.modified && then.changed == now.changed;
}

// The end of the first lines, those still as loaded (intactLines > 0), and
// the line after them.
struct IntactRun {
    const char* end;
    const LineNode* next;
};

static IntactRun intactRunOf(const LineList& list) {
    const LineNode* last = nodeAt(list, static_cast<LineId>(list.intactLines));
    const std::string_view text = lineText(list, *last);
    return IntactRun{text.data() + text.size(), nextLine(list, *last)};
}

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
        const IntactRun intact = intactRunOf(list);
        at = intact.end;
        node = intact.next;
        i = list.intactLines;
    }
    for (; i < list.count; i++, node = nextLine(list, *node)) {
        const std::string_view text = lineText(list, *node);
        if (text.data() != at && (static_cast<std::size_t>(end - at) < text.size() ||
                                  std::memcmp(text.data(), at, text.size()) != 0)) {
            return Sameness::Differs;
        }
        at += text.size();
    }
    return at == end ? Sameness::Same : Sameness::Differs;
}

// Runs of texts that lie side by side, most of all the lines as loaded, go
// to the writer (and the console) in one piece. The first lines, while still
// as loaded (intactLines), lie side by side from the first: their run is
// taken whole, without a walk through their nodes.
void writeLines(Host& host, const LineList& list, TextWriter& writer, bool echoToConsole) {
    const LineNode* node = list.head;
    int left = list.count;
    const char* start = nullptr;
    const char* end = nullptr;
    if (list.intactLines > 0) {
        const IntactRun intact = intactRunOf(list);
        start = lineText(list, *node).data();
        end = intact.end;
        node = intact.next;
        left -= list.intactLines;
    }
    while (start != nullptr || left > 0) {
        if (start == nullptr) {
            const std::string_view first = lineText(list, *node);
            start = first.data();
            end = start + first.size();
            left--;
            node = nextLine(list, *node);
        }
        for (; left > 0; left--, node = nextLine(list, *node)) {
            const std::string_view text = lineText(list, *node);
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
        start = nullptr;
    }
}
