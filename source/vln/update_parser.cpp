// Splitting and classifying one update line.
#include "update_parser.h"

#include "ascii_case.h"

namespace {

struct Keyword {
    std::string_view text; // upper case
    CommandCode code;
};

constexpr Keyword KEYWORDS[] = {
    {"LL", CommandCode::LL},      {"LR", CommandCode::LR},       {"LIB", CommandCode::LIB},
    {"LIA", CommandCode::LIA},    {"LD", CommandCode::LD},       {"FS", CommandCode::FS},
    {"CS", CommandCode::CS},      {"REM", CommandCode::Comment}, {"//", CommandCode::Comment},
    {"/*", CommandCode::Comment},
};

bool sameIgnoringCase(std::string_view token, std::string_view keyword) {
    if (token.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < token.size(); i++) {
        if (asciiUpper(token[i]) != keyword[i]) {
            return false;
        }
    }
    return true;
}

CommandCode classify(std::string_view token) {
    for (const Keyword& keyword : KEYWORDS) {
        if (sameIgnoringCase(token, keyword.text)) {
            return keyword.code;
        }
    }
    return CommandCode::Unrecognized;
}

bool separates(char c) {
    return c == ' ' || c == '\n';
}

} // namespace

UpdateLine parseUpdateLine(LineBuffer& commandLine) {
    char* text = commandLine.text;
    const int length = commandLine.length;
    int at = 0;
    while (at < length && separates(text[at])) {
        at++;
    }
    UpdateLine line;
    if (at == length) {
        return line;
    }
    const int tokenStart = at;
    while (at < length && !separates(text[at])) {
        at++;
    }
    line.commandToken =
        std::string_view(text + tokenStart, static_cast<std::size_t>(at - tokenStart));
    line.code = classify(line.commandToken);
    if (at < length) {
        at++; // the one separator that ended the token
    }
    while (at < length && text[at] == '\n') {
        at++;
    }
    if (at == length) {
        return line;
    }
    const int argumentStart = at;
    while (at < length && text[at] != '\n') {
        at++;
    }
    line.commandArgument =
        std::span<char>(text + argumentStart, static_cast<std::size_t>(at - argumentStart));
    return line;
}
