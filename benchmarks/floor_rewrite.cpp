// The floor of a durable rewrite, for the benchmarks to measure an edit of a
// big file against: the file is streamed into a new file beside it, which is
// synced, renamed over it, and the folder synced. No program that replaces a
// file safely can do less.
//
//   floor_rewrite FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t BUFFER_SIZE = 1u << 20;

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool stream(int from, int to) {
    static char buffer[BUFFER_SIZE];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        if (!writeAll(to, buffer, static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_rewrite FILE\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::string fresh = name + ".floor";
    const int from = open(name.c_str(), O_RDONLY);
    const int to = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int folder = open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY);
    const bool done = from >= 0 && to >= 0 && folder >= 0 && stream(from, to) && fsync(to) == 0 &&
                      close(to) == 0 && rename(fresh.c_str(), name.c_str()) == 0 &&
                      fsync(folder) == 0;
    if (!done) {
        std::fprintf(stderr, "floor_rewrite: %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
