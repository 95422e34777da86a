// Helpers of the fault sweeps: what a folder holds, and how a file splits
// into the pieces the line store keeps.
#pragma once

#include <map>
#include <string>
#include <vector>

// Every file of a folder by name, with its bytes.
using FolderState = std::map<std::string, std::string>;
FolderState folderState(const std::string& path);
// The names of the files that differ between two states, or "" when none does:
// short enough to show in a test failure.
std::string stateChanges(const FolderState& expected, const FolderState& actual);
// The format with its one "%s" replaced by the name.
std::string withName(const char* format, const std::string& name);
// How many file calls of the kinds a replacement of the file by the given
// content makes (the file is left holding that content).
long replaceCalls(const std::string& path, const std::string& content, unsigned kinds);
// The pieces the text reader gives for the file, in order.
std::vector<std::string> piecesOf(const std::string& path);
