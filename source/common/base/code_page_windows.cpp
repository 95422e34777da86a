// Conversions between the console's code page and UTF-16.
#include "base/code_page_windows.h"

#include <windows.h>

unsigned consoleCodePage() {
    UINT page = GetConsoleCP();
    return page != 0 ? page : GetOEMCP();
}

std::wstring wideText(std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    UINT page = consoleCodePage();
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string consoleText(std::wstring_view text) {
    if (text.empty()) {
        return std::string();
    }
    UINT page = consoleCodePage();
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(page, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}
