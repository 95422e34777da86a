// Name handling for file replacement.
#include "path_names.h"

#include "ascii_case.h"

#include <cstring>

namespace {

// On Windows both '\\' and '/' separate folders, and a drive ("C:") starts a
// path as a root does.
#ifdef _WIN32
const char* const SEPARATORS = "\\/";
const bool DRIVE_LETTERS = true;
#else
const char* const SEPARATORS = "/";
const bool DRIVE_LETTERS = false;
#endif

const std::size_t NAME_LIMIT = 255;

std::size_t driveLength(const std::string& path) {
    // The size check comes first, so path[1] and path[0] are read only when both exist. With
    // DRIVE_LETTERS false the result is 0 for every path.
    bool drive = DRIVE_LETTERS && path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
    return drive ? 2 : 0;
}

// The decimal number that makes up all of text, or -1.
[[maybe_unused]] int numberOf(const std::string& text) {
    // Nine digits at most keep value within a 32-bit int: 999999999 fits, while ten digits could
    // overflow.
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

[[maybe_unused]] bool startsWith(const std::string& text, const char* start) {
    // compare clamps the length to the end of text, so a text shorter than start is simply
    // unequal.
    return text.compare(0, std::strlen(start), start) == 0;
}

} // namespace

bool isAbsolutePath(const std::string& path) {
    std::size_t drive = driveLength(path);
    // A drive alone is not enough: "C:\a" is absolute, but "C:a" depends on the current folder of
    // that drive.
    return path.size() > drive && std::strchr(SEPARATORS, path[drive]) != nullptr;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of(SEPARATORS);
    std::size_t drive = driveLength(path);
    if (slash == std::string::npos) {
        // "C:name" gives "C:.", the current folder of that drive, where a plain "." could lie on
        // another one.
        return drive == 0 ? "." : path.substr(0, drive) + ".";
    }
    // The root keeps its separator: "/a" gives "/" and "C:\a" gives "C:\", since "C:" alone would
    // mean the drive's current folder. "a/b" gives "a".
    return slash == drive ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.find_last_of(SEPARATORS);
    return slash == std::string::npos ? path.substr(driveLength(path)) : path.substr(slash + 1);
}

int ownDescriptorOf(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return -1;
#else
    if (name == "/dev/stdout") {
        return 1;
    }
    if (name == "/dev/stderr") {
        return 2;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (startsWith(name, prefix)) {
            // The rest must be a number throughout: "/dev/fd/3" gives 3, "/dev/fd/3x" gives -1.
            return numberOf(name.substr(std::strlen(prefix)));
        }
    }
    return -1;
#endif
}

bool isDeviceName(const std::string& name) {
#ifndef _WIN32
    (void)name;
    return false;
#else
    if (startsWith(name, "\\\\.\\") || startsWith(name, "//./")) {
        return true;
    }
    std::string base = baseOf(name);
    // Windows finds the device whatever the extension, so "NUL.txt" is cut to "nul" here.
    std::string stem = base.substr(0, base.find('.'));
    for (char& c : stem) {
        c = asciiLower(c);
    }
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) {
        stem.pop_back();
    }
    if (stem == "con" || stem == "nul" || stem == "aux" || stem == "prn") {
        return true;
    }
    // The size test comes before stem[3] is read, and it keeps "com10" out.
    bool port = (startsWith(stem, "com") || startsWith(stem, "lpt")) && stem.size() == 4;
    return port && stem[3] >= '1' && stem[3] <= '9';
#endif
}

std::string newNameBeside(const std::string& base, const unsigned char* random, int count) {
    static const char HEX[] = "0123456789abcdef";
    std::string tail = ".";
    for (int i = 0; i < count; i++) {
        tail += HEX[random[i] >> 4];
        tail += HEX[random[i] & 15];
    }
    tail += ".new";
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + for an
    // overlapping copy (-Wrestrict).
    std::string name = ".";
    // The base gives way, never the tail: with count 8 the tail has 21 characters, so at most 233
    // of base are kept and the name ends at 255.
    name.append(base, 0, NAME_LIMIT - 1 - tail.size());
    name.append(tail);
    return name;
}
