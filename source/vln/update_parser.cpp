// Splitting and classifying one update line.
#include "update_parser.h"

#include "base/ascii_case.h"

namespace {

// Only the token is folded, so a keyword with a lower-case letter in the table would never match.
// The size test comes first because the loop indexes both texts by the token's length.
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

// The number of the table's row whose keyword the token is, or NO_COMMAND.
std::uint8_t classify(std::string_view token) {
    const std::span<const UpdateCommand> commands = updateCommands();
    for (std::size_t row = 0; row < commands.size(); row++) {
        if (sameIgnoringCase(token, commands[row].keyword)) {
            return static_cast<std::uint8_t>(row);
        }
    }
    return NO_COMMAND;
}

bool separates(char c) {
    return c == ' ' || c == '\n';
}

std::uint16_t offset(int at) {
    return static_cast<std::uint16_t>(at);
}

} // namespace

UpdateParse parseUpdateLine(const LineBuffer& commandLine) {
    const char* text = commandLine.text;
    const int length = commandLine.length;
    int at = 0;
    while (at < length && separates(text[at])) {
        at++;
    }
    UpdateParse parse;
    if (at == length) {
        return parse;
    }
    parse.tokenStart = offset(at);
    while (at < length && !separates(text[at])) {
        at++;
    }
    parse.tokenEnd = offset(at);
    parse.command = classify(
        std::string_view(text + parse.tokenStart, static_cast<std::size_t>(at - parse.tokenStart)));
    if (at < length) {
        at++; // the one separator that ended the token
    }
    while (at < length && text[at] == '\n') {
        at++;
    }
    parse.argumentStart = offset(at);
    while (at < length && text[at] != '\n') {
        at++;
    }
    parse.argumentEnd = offset(at);
    return parse;
}

const UpdateCommand* commandOf(const UpdateParse& parse) {
    return parse.command == NO_COMMAND ? nullptr : &updateCommands()[parse.command];
}

std::string_view argumentIn(std::string_view text, const UpdateParse& parse) {
    if (parse.argumentEnd == parse.argumentStart) {
        return {};
    }
    return text.substr(parse.argumentStart, parse.argumentEnd - parse.argumentStart);
}

UpdateLine updateLineIn(char* text, const UpdateParse& parse) {
    UpdateLine line;
    line.command = commandOf(parse);
    if (parse.tokenEnd != parse.tokenStart) {
        line.commandToken = std::string_view(
            text + parse.tokenStart, static_cast<std::size_t>(parse.tokenEnd - parse.tokenStart));
    }
    if (parse.argumentEnd != parse.argumentStart) {
        line.commandArgument =
            std::span<char>(text + parse.argumentStart,
                            static_cast<std::size_t>(parse.argumentEnd - parse.argumentStart));
    }
    return line;
}
