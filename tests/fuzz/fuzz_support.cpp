// Files in memory and the text format's plain definition, for the fuzz targets.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

std::string memoryFileBytes(int fd) {
    std::string bytes;
    char chunk[65536];
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string textModeContent(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::string content;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue; // the LF that follows stands for the pair
        }
        content += bytes[i];
    }
    return content;
}

std::string textModeBytes(std::string_view content) {
    std::string bytes;
    for (char c : content) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}
