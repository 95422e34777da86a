// The names of POSIX systems: '/' alone separates folders, no drives, no
// device names, and a few names stand for the program's own descriptors.
#include "files/path_names.h"

#include <cstring>

const char* const PATH_SEPARATORS = "/";
const bool PATH_DRIVE_LETTERS = false;

namespace {

// The decimal number that makes up all of text, or -1.
int numberOf(const std::string& text) {
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

int ownDescriptorOf(const std::string& name) {
    if (name == "/dev/stdin") {
        return 0;
    }
    if (name == "/dev/stdout") {
        return 1;
    }
    if (name == "/dev/stderr") {
        return 2;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.starts_with(prefix)) {
            return numberOf(name.substr(std::strlen(prefix)));
        }
    }
    return -1;
}

void splitWalk(const std::string& path, std::string& start, std::string& rest) {
    // One character at a time: GCC 12's optimizer warns of an overlap that
    // cannot happen when a short literal is assigned to a string here.
    start.assign(1, isAbsolutePath(path) ? '/' : '.');
    if (!isAbsolutePath(path)) {
        rest = path;
        return;
    }
    const std::size_t first = path.find_first_not_of('/');
    rest = first == std::string::npos ? std::string() : path.substr(first);
}

bool isDeviceName(const std::string&) {
    return false;
}
