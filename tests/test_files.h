// Scratch folders, whole-file helpers and the big generated files of tests.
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

// A large configuration file: count lines "DEVICE=C:\DRIVERS\DRV<i>.SYS /X"
// for i from 0, each ending in lineEnd.
std::string driverLines(int count, const char* lineEnd);
// The update that finds the line of DRV500000 and replaces it.
inline const char CHANGE_DRIVER_500000[] = "LL DEVICE=C:\\DRIVERS\\DRV500000.SYS\nLR REM changed\n";
