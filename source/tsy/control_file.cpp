// Reading the control file whole, again while it changes under the reader.
#include "control_file.h"

#include "file_lock.h"
#include "text_file.h"

namespace {

enum class Attempt { Stable, Changed, Unopened, Failed };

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

bool unchanged(const FileStamp& before, const FileStamp& after, const FileStamp& named,
               std::size_t read) {
    return sameFile(before, after) && sameFile(after, named) && before.size == after.size &&
           before.modified == after.modified && before.changed == after.changed &&
           after.size == static_cast<long long>(read);
}

Attempt readOnce(FileLayer& files, const char* name, std::string& bytes) {
    InputFile control{files, fileOpenRead(files, name)};
    if (control.fd < 0) {
        return Attempt::Unopened;
    }
    FileStamp before = fileStampOpen(control.fd);
    std::size_t expected = before.regular && before.size >= 0
                               ? static_cast<std::size_t>(before.size)
                               : TEXT_BLOCK_SIZE - 1;
    if (!readAll(files, control.fd, expected, bytes)) {
        return Attempt::Failed;
    }
    if (!before.regular) {
        return Attempt::Stable;
    }
    FileStamp after = fileStampOpen(control.fd);
    return unchanged(before, after, fileStampOf(name), bytes.size()) ? Attempt::Stable
                                                                     : Attempt::Changed;
}

} // namespace

ControlRead readControlFile(FileLayer& files, const char* name, std::string& bytes) {
    for (int tries = 0; tries < CONTROL_READ_TRIES; tries++) {
        switch (readOnce(files, name, bytes)) {
        case Attempt::Stable:
            return ControlRead::Read;
        case Attempt::Unopened:
            return tries == 0 ? ControlRead::Unopened : ControlRead::Failed;
        case Attempt::Failed:
            return ControlRead::Failed;
        case Attempt::Changed:
            break;
        }
    }
    return ControlRead::Failed;
}
