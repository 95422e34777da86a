// Name handling for file replacement.
#include "files/path_names.h"

#include "base/ascii_case.h"

#include <cstring>

namespace {

const std::size_t NAME_LIMIT = 255;
// ".", then 12 hex digits, then ".new": what follows the base of a new file.
const std::size_t NEW_TAIL = 17;

// "." + base + tail, the base cut so that the whole fits the limit.
std::string dotNameBeside(const std::string& base, const std::string& tail) {
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + for an
    // overlapping copy (-Wrestrict).
    std::string name = ".";
    name.append(base, 0, NAME_LIMIT - 1 - tail.size());
    name.append(tail);
    return name;
}

std::size_t driveLength(const std::string& path) {
    bool drive = PATH_DRIVE_LETTERS && path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
    return drive ? 2 : 0;
}

} // namespace

bool isAbsolutePath(const std::string& path) {
    std::size_t drive = driveLength(path);
    return path.size() > drive && std::strchr(PATH_SEPARATORS, path[drive]) != nullptr;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of(PATH_SEPARATORS);
    std::size_t drive = driveLength(path);
    if (slash == std::string::npos) {
        return drive == 0 ? "." : path.substr(0, drive) + ".";
    }
    // A separator that is the root is kept: "/f" gives "/", while "a/f" gives "a".
    return slash == drive ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.find_last_of(PATH_SEPARATORS);
    return slash == std::string::npos ? path.substr(driveLength(path)) : path.substr(slash + 1);
}

std::string newNameBeside(const std::string& base, const unsigned char* random, int count) {
    static const char HEX[] = "0123456789abcdef";
    std::string tail = ".";
    for (int i = 0; i < count; i++) {
        tail += HEX[random[i] >> 4];
        tail += HEX[random[i] & 15];
    }
    tail += ".new";
    return dotNameBeside(base, tail);
}

std::string keptNameOf(const std::string& base, const std::string& newName) {
    const std::size_t hexAt = newName.size() - std::string_view(".new").size() - 12;
    std::string tail = "."; // by appends: GCC 12's optimizer warns of a chain of +
    tail.append(newName, hexAt, 12);
    tail += ".kept";
    return dotNameBeside(base, tail);
}

bool isNewNameOf(const std::string& base, const std::string& name) {
    if (base.size() > NAME_LIMIT - 1 - NEW_TAIL || name.size() != 1 + base.size() + NEW_TAIL ||
        name[0] != '.' || name.compare(1, base.size(), base) != 0 || name[1 + base.size()] != '.' ||
        !name.ends_with(".new")) {
        return false;
    }
    const std::size_t digits = 2 + base.size();
    for (std::size_t at = digits; at < digits + 12; at++) {
        const char c = name[at];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string lockNameBeside(const std::string& base) {
    return dotNameBeside(base, ".lock");
}
