// The command-line arguments on Windows, in the console's code page.
#include "run/program_args.h"

#include "base/code_page_windows.h"

#include <windows.h>

#include <shellapi.h>

std::span<const char* const> programArguments(int argc, char** argv, ProgramArguments& kept) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return wordsAfterName(argc, argv);
    }
    // Word 0 is the program name and is left out.
    for (int i = 1; i < count; i++) {
        kept.texts.push_back(consoleText(wide[i]));
    }
    LocalFree(wide);
    // Pointers are taken only once texts is complete: a push_back that makes it grow moves the
    // strings and could leave earlier pointers dangling.
    for (const std::string& text : kept.texts) {
        kept.words.push_back(text.c_str());
    }
    return kept.words;
}
