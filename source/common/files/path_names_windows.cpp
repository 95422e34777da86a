// The names of Windows: '\' and '/' separate folders, a drive starts a path
// as a root does, and the reserved device names stand for devices in any
// folder. No name stands for one of the program's own descriptors. A
// lookup opens the folder part of a name whole, as the system resolves it.
#include "files/path_names.h"

#include "base/ascii_case.h"

const char* const PATH_SEPARATORS = "\\/";
const bool PATH_DRIVE_LETTERS = true;

int ownDescriptorOf(const std::string&) {
    return -1;
}

bool isDeviceName(const std::string& name) {
    if (name.starts_with("\\\\.\\") || name.starts_with("//./")) {
        return true;
    }
    std::string base = baseOf(name);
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
    bool port = (stem.starts_with("com") || stem.starts_with("lpt")) && stem.size() == 4;
    return port && stem[3] >= '1' && stem[3] <= '9';
}

void splitWalk(const std::string& path, std::string& start, std::string& rest) {
    start = folderOf(path);
    rest = baseOf(path);
}
