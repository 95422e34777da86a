// Pure name handling for file replacement: splitting a path into its folder
// and base name, the names that stand for one of the program's own
// descriptors, the Windows device names, and the name of a new file beside a
// target, which always fits the system's limit of 255 bytes. What differs
// between the systems is in path_names_posix.cpp and path_names_windows.cpp.
#pragma once

#include <string>

// What separates folders in a path, and whether a drive ("C:") may start one
// as a root does: "/" and no on POSIX systems, "\\/" and yes on Windows.
extern const char* const PATH_SEPARATORS;
extern const bool PATH_DRIVE_LETTERS;

// The folder a path names its file in; "C:." for the current folder of drive C.
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);
bool isAbsolutePath(const std::string& path);
// N for /dev/stdin (0), /dev/stdout (1), /dev/stderr (2), /dev/fd/N and /proc/self/fd/N on
// POSIX systems; -1 for any other name.
int ownDescriptorOf(const std::string& name);
// CON, NUL, AUX, PRN, COM1-COM9, LPT1-LPT9 (any case, with or without an
// extension, in any folder) and \\.\ paths; only on Windows.
bool isDeviceName(const std::string& name);
// Where a lookup that goes one part at a time begins: start is the folder it
// opens first ("/" or "." on POSIX systems) and rest the parts it then walks
// from there. On Windows, where the system follows the folders of a path by
// its own rules, start is the whole folder part and rest the last name.
void splitWalk(const std::string& path, std::string& start, std::string& rest);
// ".BASE.<hex of the random bytes>.new", BASE cut so the whole fits 255 bytes.
std::string newNameBeside(const std::string& base, const unsigned char* random, int count);
// Whether name is one newNameBeside gives for base with 6 random bytes. A
// base cut to fit the limit gives names that other bases share, so none is
// told for it.
bool isNewNameOf(const std::string& base, const std::string& name);
// ".BASE.<hex>.kept" for the new name ".BASE.<hex>.new" of base: the name a
// complete copy keeps while the file is rewritten in place, which no run
// takes for a leftover, since it may be the only whole text after a kill.
std::string keptNameOf(const std::string& base, const std::string& newName);
// ".BASE.lock", the run lock's file beside base, BASE cut so the whole fits
// 255 bytes.
std::string lockNameBeside(const std::string& base);
