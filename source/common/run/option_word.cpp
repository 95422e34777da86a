// Looking for one letter in the option word.
#include "run/option_word.h"

#include "base/ascii_case.h"

bool optionWordHas(std::span<const char* const> args, char letter) {
    if (args.empty() || args[0] == nullptr || args[0][0] != ',' || asciiLower(args[0][1]) == 'i') {
        return false;
    }
    for (const char* p = args[0] + 1; *p != '\0'; p++) {
        if (asciiLower(*p) == letter) {
            return true;
        }
    }
    return false;
}
