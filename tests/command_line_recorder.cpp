// A stand-in interpreter for the end-to-end tests of the Windows programs:
// appends the command line it was started with, between "<" and ">", to
// args.txt in its current folder. Built with MinGW-w64 (wine_programs.cmake).
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    std::FILE* out = std::fopen("args.txt", "ab");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "<%s>", text.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
