// A memory file on Linux: memfd_create, written and wound back.
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

int memoryFile(std::string_view bytes) {
    const int fd = memfd_create("bytes", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A write may take fewer bytes than asked, so each round goes on from done.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The writes leave the offset at the end, where a reader would find nothing.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
