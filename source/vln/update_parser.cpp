// Splitting and classifying one update line.
#include "update_parser.h"

#include "base/ascii_case.h"

namespace {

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

// The table's row whose keyword the token is, or none.
const UpdateCommand* classify(std::string_view token) {
    for (const UpdateCommand& command : updateCommands()) {
        if (sameIgnoringCase(token, command.keyword)) {
            return &command;
        }
    }
    return nullptr;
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
    line.command = classify(line.commandToken);
    line.code = line.command != nullptr ? line.command->code : CommandCode::Unrecognized;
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
