// Reading the control file whole, again while it changes under the reader.
#include "control_file.h"

#include "file_lock.h"
#include "named_file.h"
#include "text_file.h"

namespace {

enum class Attempt { Stable, Changed, Failed };

// A regular file is read in one block of its size and one byte more, so a
// file that stays as it was takes two reads and a buffer no larger than
// itself; what comes beyond that (a file that grew, a pipe) comes in blocks
// of TEXT_BLOCK_SIZE.
bool readAll(FileLayer& files, int fd, std::size_t expected, std::string& bytes) {
    bytes.clear();
    const std::size_t first = expected + 1;
    for (;;) {
        std::size_t used = bytes.size();
        std::size_t block = used < first ? first - used : TEXT_BLOCK_SIZE;
        bytes.resize(used + block);
        long got = fileRead(files, fd, bytes.data() + used, block);
        bytes.resize(used + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got <= 0) {
            return got == 0;
        }
    }
}

bool unchanged(const FileStamp& before, const FileStamp& after, std::size_t read) {
    return sameFile(before, after) && before.size == after.size &&
           before.modified == after.modified && before.changed == after.changed &&
           after.size == static_cast<long long>(read);
}

// Reads the open file; again from its start when it was read before.
Attempt readOnce(FileLayer& files, int fd, bool again, std::string& bytes) {
    FileStamp before = fileStampOpen(fd);
    std::size_t expected = before.regular && before.size >= 0
                               ? static_cast<std::size_t>(before.size)
                               : TEXT_BLOCK_SIZE - 1;
    if ((again && !fileRewind(files, fd)) || !readAll(files, fd, expected, bytes)) {
        return Attempt::Failed;
    }
    if (!before.regular) {
        return Attempt::Stable;
    }
    return unchanged(before, fileStampOpen(fd), bytes.size()) ? Attempt::Stable : Attempt::Changed;
}

} // namespace

ControlRead readControlFile(FileLayer& files, const char* name, std::string& bytes) {
    NamedFile named;
    InputFile control{files, openNamed(files, name, named)};
    if (control.fd < 0) {
        return ControlRead::Unopened;
    }
    for (int tries = 0; tries < CONTROL_READ_TRIES; tries++) {
        switch (readOnce(files, control.fd, tries > 0, bytes)) {
        case Attempt::Stable:
            return ControlRead::Read;
        case Attempt::Failed:
            return ControlRead::Failed;
        case Attempt::Changed:
            break;
        }
    }
    return ControlRead::Failed;
}
