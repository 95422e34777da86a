// Reading the control file whole, and again until two reads agree.
#include "control_file.h"

#include "files/named_file.h"
#include "text/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A regular file is read in one block of its size and one byte more, so a
// file that stays as it was takes two reads and a buffer no larger than
// itself; what comes beyond that (a file that grew, a pipe) comes in blocks
// of TEXT_BLOCK_SIZE. The pages of each block are asked of the system at
// once (where the control file has a heap to ask through), before they are
// filled: one by one, as the filling reaches them, the pages of a large file
// cost more than reading it.
FileResult readAll(const ControlFile& control, std::size_t expected, std::string& bytes) {
    bytes.clear();
    const std::size_t first = expected + 1;
    for (;;) {
        std::size_t used = bytes.size();
        std::size_t block = used < first ? first - used : TEXT_BLOCK_SIZE;
        bytes.reserve(used + block);
        if (control.heap != nullptr) {
            heapPrepare(*control.heap, bytes.data() + used, block);
        }
        bytes.resize(used + block);
        const FileRead got = fileRead(*control.files, control.fd, bytes.data() + used, block);
        bytes.resize(used + got.count);
        if (got.count == 0) {
            return got.failure;
        }
    }
}

// Reads the file from where it stands to its end, noting when the read began
// and whether the file had changed less than 2 s before (or its times lie
// ahead of the clock), as the times after the read show.
FileResult readWhole(const ClockCalls& clock, ControlFile& control, std::string& bytes) {
    const long long began = clockWallTime(clock);
    control.readAt = clockSteadyTime(clock);
    const FileInfo before = fileInfoOf(*control.files, control.fd);
    control.regular = before.isRegular;
    const std::size_t expected = before.isRegular && before.size >= 0
                                     ? static_cast<std::size_t>(before.size)
                                     : TEXT_BLOCK_SIZE - 1;
    const FileResult read = readAll(control, expected, bytes);
    if (!read.ok()) {
        return read;
    }
    const FileInfo after = fileInfoOf(*control.files, control.fd);
    control.recent =
        !after.exists() || std::max(after.modified, after.changed) > began - CONTROL_SETTLED_AFTER;
    return FileResult{};
}

} // namespace

ControlFile::~ControlFile() {
    closeControlFile(*this);
}

ControlRead readControlFile(const FileCalls& files, const ClockCalls& clock, const char* name,
                            ControlFile& control) {
    control.files = &files;
    NamedFile named;
    const FileOpen opened = openNamed(files, name, named);
    control.fd = opened.fd;
    control.failure = opened.failure;
    if (control.fd < 0) {
        return ControlRead::Unopened;
    }
    control.failure = readWhole(clock, control, control.bytes);
    if (!control.failure.ok()) {
        return ControlRead::Failed;
    }
    control.firstReadAt = control.readAt;
    return ControlRead::Read;
}

ControlCheck checkControlFile(const ClockCalls& clock, ControlFile& control) {
    const long long readAt = control.readAt + (control.recent ? CONTROL_RECHECK_WAIT : 0);
    if (readAt > control.firstReadAt + CONTROL_PATIENCE) {
        control.failure = FileResult{FileCall::Read, EAGAIN};
        return ControlCheck::Failed;
    }
    const long long now = clockSteadyTime(clock);
    if (readAt > now) {
        clockSleep(clock, readAt - now);
    }
    std::string again;
    control.failure = fileRewind(*control.files, control.fd);
    if (control.failure.ok()) {
        control.failure = readWhole(clock, control, again);
    }
    if (!control.failure.ok()) {
        return ControlCheck::Failed;
    }
    if (again == control.bytes) {
        return ControlCheck::Same;
    }
    control.bytes.swap(again);
    // Whatever its times say, the file has just changed.
    control.recent = true;
    return ControlCheck::Differs;
}

void closeControlFile(ControlFile& control) {
    if (control.fd >= 0) {
        fileClose(*control.files, control.fd);
        control.fd = -1;
    }
}

// The bytes that hold lines: up to the first Ctrl-Z, after a byte-order mark
// that opens them.
static std::string_view linesOf(const std::string& bytes) {
    std::string_view text(bytes);
    text = text.substr(0, text.find('\x1A'));
    if (startsWithMark(text)) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    return text;
}

void startControlLines(ControlLines& lines, const std::string& bytes) {
    lines.bytes = linesOf(bytes);
    lines.read = 0;
}

bool nextControlLine(ControlLines& lines, ControlLine& line) {
    if (lines.read >= lines.bytes.size()) {
        return false;
    }
    const std::string_view rest = lines.bytes.substr(lines.read);
    const std::size_t feed = rest.find('\n');
    line.ended = feed != std::string_view::npos;
    const std::size_t end = line.ended ? feed : rest.size();
    line.crLf = line.ended && end > 0 && rest[end - 1] == '\r';
    line.text = rest.substr(0, end - (line.crLf ? 1 : 0));
    lines.read += end + (line.ended ? 1 : 0);
    return true;
}

// The piece, of up to 2047 characters, completed with a newline in the buffer.
std::string_view completedPiece(LineBuffer& buffer, std::string_view piece) {
    std::memcpy(buffer.text, piece.data(), piece.size());
    buffer.length = static_cast<int>(piece.size());
    buffer.text[buffer.length] = '\0';
    completeLine(buffer);
    return std::string_view(buffer.text, static_cast<std::size_t>(buffer.length));
}

// The entry at that place of the line: the piece of up to 2047 characters
// of its text and newline that starts there. The last piece stays where it
// lies when the line ends in a line feed alone; any other is completed in
// the buffer.
std::string_view entryAt(LineBuffer& buffer, const ControlLine& line, std::size_t at) {
    const std::string_view piece = line.text.substr(at, LINE_PIECE_LIMIT);
    if (line.ended && !line.crLf && piece.size() < LINE_PIECE_LIMIT) {
        return std::string_view(piece.data(), piece.size() + 1);
    }
    return completedPiece(buffer, piece);
}
