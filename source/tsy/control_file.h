// Reading the control file before anything of it runs, and making sure it
// held still meanwhile.
//
// The name is found once, link by link (named_file.h), and the file it led
// to is opened once and read whole into memory. Before the first new
// entry runs, it is read again through the same descriptor (the very file,
// even when another has taken its name since), and the run goes on only when
// both reads agree byte for byte: a copy or a rewrite in place caught between
// two of its writes shows as two reads that differ. A file that changed less
// than 2 seconds before a read began, or whose times lie ahead of the clock
// (a file server with a fast clock), is read again no sooner than 2 s after
// that read: a writer held that long between two of its blocks, or in the
// middle of a line, still shows. Reads that differ are followed by another
// by the same rule, now as a file that just changed, until two agree, for at
// most 30 seconds from the first read. A file that is not a regular file (a
// pipe, a device) is read once, as it comes.
//
// The lines of the bytes read are walked without changing the bytes, so they
// can still be compared with the next read; each line gives its entries in
// pieces of up to 2047 characters. A line longer than that cannot be handed
// to the interpreter whole, so none of its pieces runs.
#pragma once

#include "base/clock.h"
#include "base/heap.h"
#include "files/file_layer.h"
#include "text/text_file.h"

#include <string>
#include <string_view>

constexpr long long CONTROL_SETTLED_AFTER = 2 * NANOSECONDS_PER_SECOND;
constexpr long long CONTROL_RECHECK_WAIT = 2 * NANOSECONDS_PER_SECOND;
constexpr long long CONTROL_PATIENCE = 30 * NANOSECONDS_PER_SECOND;

struct ControlFile {
    const FileCalls* files = nullptr;
    Heap* heap = nullptr; // where set, asked for the pages of a read at once
    int fd = -1;          // open from the first read until the file held still
    bool regular = false;
    std::string bytes;         // the latest read, as the file held them
    long long firstReadAt = 0; // steady time at which the first read began
    long long readAt = 0;      // steady time at which the latest read began
    bool recent = false;       // changed just before the latest read, or times ahead
    FileResult failure;        // why it could not be opened or read, or would not hold still
    ControlFile() = default;
    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;
    ~ControlFile();
};

enum class ControlRead {
    Read,
    Unopened, // the file cannot be opened
    Failed,   // a read error
};

// Opens the file and reads it whole into control.bytes.
ControlRead readControlFile(const FileCalls& files, const ClockCalls& clock, const char* name,
                            ControlFile& control);

enum class ControlCheck {
    Same,    // the next read agreed with the latest
    Differs, // it did not; control.bytes now hold the next read
    Failed,  // a read error, or no two reads agreed in time (EAGAIN); control.failure says which
};

// Waits as the rule asks, reads the regular file again and compares.
ControlCheck checkControlFile(const ClockCalls& clock, ControlFile& control);
void closeControlFile(ControlFile& control);

// One line of the bytes read: its text without its line end (LF or CR LF).
struct ControlLine {
    std::string_view text;
    bool ended = false; // it had a line end
    bool crLf = false;  // the line end was CR LF
};

// The lines of the bytes up to the first Ctrl-Z, in the text format; a
// byte-order mark that opens the bytes is no part of the first.
struct ControlLines {
    std::string_view bytes;
    std::size_t read = 0;
};

void startControlLines(ControlLines& lines, const std::string& bytes);
bool nextControlLine(ControlLines& lines, ControlLine& line);

// The piece, of up to 2047 characters, completed with a newline in the buffer.
std::string_view completedPiece(LineBuffer& buffer, std::string_view piece);
// The entry at that place of the line (0, 2047, ...): the piece of up to
// 2047 characters of its text and newline that starts there, where it lies
// when the line ends in a line feed alone, else completed in the buffer.
std::string_view entryAt(LineBuffer& buffer, const ControlLine& line, std::size_t at);
