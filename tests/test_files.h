// Scratch folders and whole-file helpers for tests.
#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with all its
// contents when the value goes.
struct ScratchFolder {
    std::string path;
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& name, const std::string& bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);
// The names in a folder, sorted, without "." and "..".
std::string listFolder(const std::string& path);
