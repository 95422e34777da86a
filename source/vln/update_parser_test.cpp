// The update-line format: lines against code, token and argument; every
// keyword of the command table, and the fuzzers' dictionary against it.
#include "update_parser.h"

#include "base/ascii_case.h"
#include "files/file_layer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace {

struct ParsedLine {
    CommandCode code;
    std::optional<std::string> token;
    std::optional<std::string> argument;
    bool operator==(const ParsedLine&) const = default;
};

std::optional<std::string> present(std::string_view text) {
    if (text.data() == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

ParsedLine parse(LineBuffer& buffer) {
    UpdateLine line = parseUpdateLine(buffer);
    return {line.code, present(line.commandToken), present(argumentText(line.commandArgument))};
}

void fill(LineBuffer& buffer, const std::string& text) {
    text.copy(buffer.text, text.size());
    buffer.text[text.size()] = '\0';
    buffer.length = static_cast<int>(text.size());
}

ParsedLine parseText(const std::string& text) {
    LineBuffer buffer;
    fill(buffer, text);
    return parse(buffer);
}

// Every piece of an update file, parsed, as the update loop reads it.
std::vector<ParsedLine> parseFile(const std::string& bytes) {
    ScratchFolder folder;
    writeFile(folder / "update", bytes);
    const FileCalls& files = SYSTEM_FILE_CALLS;
    auto reader = std::make_unique<TextReader>();
    startReader(*reader, files, fileOpenRead(files, (folder / "update").c_str()).fd);
    std::vector<ParsedLine> lines;
    LineBuffer buffer;
    while (readLine(*reader, buffer)) {
        lines.push_back(parse(buffer));
    }
    fileClose(files, reader->fd);
    return lines;
}

using C = CommandCode;
const std::nullopt_t NONE = std::nullopt;

struct Case {
    std::string line;
    ParsedLine expected;
};

TEST(UpdateParser, SplitsAndClassifiesLines) {
    const std::vector<Case> cases = {
        {"", {C::None, NONE, NONE}},
        {"\n", {C::None, NONE, NONE}},
        {"    \n", {C::None, NONE, NONE}},
        {"\t\n", {C::Unrecognized, "\t", NONE}},
        {"   LL word\n", {C::LL, "LL", "word"}},
        {"lL word\n", {C::LL, "lL", "word"}},
        {"Lr x\n", {C::LR, "Lr", "x"}},
        {"lib x\n", {C::LIB, "lib", "x"}},
        {"LIA x\n", {C::LIA, "LIA", "x"}},
        {"fs x\n", {C::FS, "fs", "x"}},
        {"cs /a/b/\n", {C::CS, "cs", "/a/b/"}},
        {"LR  two spaces  \n", {C::LR, "LR", " two spaces  "}},
        {"LD\n", {C::LD, "LD", NONE}},
        {"LD \n", {C::LD, "LD", NONE}},
        {"LD", {C::LD, "LD", NONE}},
        {"LD  \n", {C::LD, "LD", " "}},
        {"LL\tword\n", {C::Unrecognized, "LL\tword", NONE}},
        {"LL word\tmore\r\n", {C::LL, "LL", "word\tmore\r"}},
        {std::string("LL a\0b\n", 7), {C::LL, "LL", std::string("a\0b", 3)}},
        {"rem text\n", {C::Comment, "rem", "text"}},
        {"  REM\n", {C::Comment, "REM", NONE}},
        {"REM\ttext\n", {C::Unrecognized, "REM\ttext", NONE}},
        {"REM:\n", {C::Unrecognized, "REM:", NONE}},
        {"// x\n", {C::Comment, "//", "x"}},
        {"/* x */\n", {C::Comment, "/*", "x */"}},
        {"//x\n", {C::Unrecognized, "//x", NONE}},
        {"/*x\n", {C::Unrecognized, "/*x", NONE}},
        {"LIAX y\n", {C::Unrecognized, "LIAX", "y"}},
        {"XYZ some text\n", {C::Unrecognized, "XYZ", "some text"}},
        {"CS /abc/xyz/", {C::CS, "CS", "/abc/xyz/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseText(c.line), c.expected) << "line: " << c.line;
    }
}

TEST(UpdateParser, LongLinesArriveAsPieces) {
    // 3,000 characters: the first 2,047 are one command, the other 953 (with
    // the newline) a line of their own.
    const std::string tail(953, 'y');
    EXPECT_EQ(parseFile("LR " + std::string(2044, 'x') + tail + "\r\n"),
              (std::vector<ParsedLine>{{C::LR, "LR", std::string(2044, 'x')},
                                       {C::Unrecognized, tail, NONE}}));
    // Exactly 2,047 characters: the command without its newline, then a blank line.
    EXPECT_EQ(parseFile("LIB " + std::string(2043, 'z') + "\r\nLD\r\n"),
              (std::vector<ParsedLine>{{C::LIB, "LIB", std::string(2043, 'z')},
                                       {C::None, NONE, NONE},
                                       {C::LD, "LD", NONE}}));
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = asciiLower(c);
    }
    return lower;
}

TEST(UpdateParser, EveryKeywordOfTheTableFindsItsRowInAnyLetterCase) {
    for (const UpdateCommand& row : updateCommands()) {
        for (const std::string& token : {std::string(row.keyword), lowerCase(row.keyword)}) {
            LineBuffer buffer;
            fill(buffer, "  " + token + " arg\n");
            const UpdateLine line = parseUpdateLine(buffer);
            EXPECT_EQ(line.command, &row) << token;
            EXPECT_EQ(parse(buffer), (ParsedLine{row.code, token, "arg"})) << token;
        }
    }
    LineBuffer buffer;
    fill(buffer, "LLL x\n");
    EXPECT_EQ(parseUpdateLine(buffer).command, nullptr);
    fill(buffer, "\n");
    EXPECT_EQ(parseUpdateLine(buffer).command, nullptr);
}

// The fuzzers start from a dictionary file; it must hold every keyword, as
// a quoted entry that starts with it.
TEST(UpdateParser, TheFuzzDictionaryHoldsEveryKeyword) {
    std::istringstream dictionary(readFile(FUZZ_DICTIONARY));
    std::vector<std::string> entries;
    for (std::string line; std::getline(dictionary, line);) {
        entries.push_back(line);
    }
    for (const UpdateCommand& row : updateCommands()) {
        const std::string start = std::string("\"").append(row.keyword);
        bool found = false;
        for (const std::string& entry : entries) {
            found = found || (entry.starts_with(start) &&
                              (entry[start.size()] == ' ' || entry[start.size()] == '"'));
        }
        EXPECT_TRUE(found) << row.keyword;
    }
}

} // namespace
