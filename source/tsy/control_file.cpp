// Reading the control file whole, again while it changes under the reader.
#include "control_file.h"

#include "file_lock.h"
#include "text_file.h"

namespace {

enum class Attempt { Stable, Changed, Unopened, Failed };

bool readAll(FileLayer& files, int fd, std::string& bytes) {
    bytes.clear();
    for (;;) {
        std::size_t used = bytes.size();
        bytes.resize(used + TEXT_BLOCK_SIZE);
        long got = fileRead(files, fd, bytes.data() + used, TEXT_BLOCK_SIZE);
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
    if (!readAll(files, control.fd, bytes)) {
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
