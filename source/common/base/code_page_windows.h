// Texts at the edge of the Windows build: the programs keep file names and
// entries as the bytes the user typed, in the console's code page, and
// convert them to UTF-16 only where a Windows call takes them.
#pragma once

#include <string>
#include <string_view>

// The console's input code page; the OEM code page when there is no console.
unsigned consoleCodePage();
std::wstring wideText(std::string_view text);
std::string consoleText(std::wstring_view text);
