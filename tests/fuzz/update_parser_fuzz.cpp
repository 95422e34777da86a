// Fuzz target: the update-line parser on any piece of up to 2047 bytes,
// against the line format written out plainly: skip spaces and newlines, the
// token runs to the next space or newline, the keyword is matched whole in
// any letter case, and after the one separator (and any newlines) the
// argument runs to the next newline. The buffer's bytes stay as read.
#include "fuzz_support.h"
#include "update_parser.h"

#include <cstring>

namespace {

struct Expected {
    bool hasToken = false;
    const UpdateCommand* command = nullptr;
    std::size_t tokenStart = 0, tokenLength = 0;
    bool hasArgument = false;
    std::size_t argumentStart = 0, argumentLength = 0;
};

const UpdateCommand* classify(std::string_view token) {
    std::string folded(token);
    for (char& c : folded) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    for (const UpdateCommand& command : updateCommands()) {
        if (folded == command.keyword) {
            return &command;
        }
    }
    return nullptr;
}

Expected expectedParse(std::string_view line) {
    Expected expected;
    std::size_t at = line.find_first_not_of(" \n");
    if (at == std::string_view::npos) {
        return expected;
    }
    std::size_t end = std::min(line.find_first_of(" \n", at), line.size());
    expected.hasToken = true;
    expected.tokenStart = at;
    expected.tokenLength = end - at;
    expected.command = classify(line.substr(at, end - at));
    std::size_t scan = end < line.size() ? end + 1 : end;
    scan = std::min(line.find_first_not_of('\n', scan), line.size());
    if (scan < line.size()) {
        expected.hasArgument = true;
        expected.argumentStart = scan;
        expected.argumentLength = std::min(line.find('\n', scan), line.size()) - scan;
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, static_cast<std::size_t>(LINE_PIECE_LIMIT));
    static LineBuffer buffer;
    std::memcpy(buffer.text, data, size);
    buffer.text[size] = '\0';
    buffer.length = static_cast<int>(size);
    const std::string_view line(buffer.text, size);
    const std::string asRead(line);
    Expected expected = expectedParse(line);
    UpdateLine parsed = updateLineIn(buffer.text, parseUpdateLine(buffer));
    FUZZ_CHECK(std::string_view(buffer.text, size) == asRead);
    FUZZ_CHECK(parsed.command == expected.command);
    if (!expected.hasToken) {
        FUZZ_CHECK(parsed.commandToken.data() == nullptr);
        FUZZ_CHECK(parsed.commandArgument.data() == nullptr);
        return 0;
    }
    FUZZ_CHECK(parsed.commandToken.data() == buffer.text + expected.tokenStart);
    FUZZ_CHECK(parsed.commandToken.size() == expected.tokenLength);
    if (!expected.hasArgument) {
        FUZZ_CHECK(parsed.commandArgument.data() == nullptr);
    } else {
        FUZZ_CHECK(parsed.commandArgument.data() == buffer.text + expected.argumentStart);
        FUZZ_CHECK(parsed.commandArgument.size() == expected.argumentLength);
    }
    return 0;
}
