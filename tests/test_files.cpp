// Scratch folders and whole-file helpers for tests.
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

// Gives each test a folder of its own and reads, writes and lists whole files in it. The
// constructor makes the folder under a unique name and the destructor deletes it, while the free
// functions take complete paths and keep no state between calls.
ScratchFolder::ScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vt-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place, so it needs a writable buffer that ends in NUL.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path = name.data();
}

ScratchFolder::~ScratchFolder() {
    // A test may have taken away the owner's rights, which would stop the removal, so they are
    // added back first. The error_code overloads keep a failure from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both opening
    // and writing.
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string& name) {
    // lstat does not follow links, so a link that points nowhere still counts as existing.
    struct stat st {};
    return lstat(name.c_str(), &st) == 0;
}

std::string listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : " ") + name;
    }
    return all;
}

std::string driverLines(int count, const char* lineEnd) {
    std::string lines;
    // 36 is the longest line with a six-digit number: 21 characters before it, 6 digits, 7 for
    // ".SYS /X" and 2 for CR LF.
    lines.reserve(static_cast<std::size_t>(count) * 36);
    for (int i = 0; i < count; i++) {
        lines += "DEVICE=C:\\DRIVERS\\DRV";
        lines += std::to_string(i);
        lines += ".SYS /X";
        lines += lineEnd;
    }
    return lines;
}
