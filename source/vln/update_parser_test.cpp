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

// The keyword of the row the token named, or NO_ROW.
const std::string NO_ROW = "no row";

struct ParsedLine {
    std::string command;
    std::optional<std::string> token;
    std::optional<std::string> argument;
    bool operator==(const ParsedLine&) const = default;
};

// Absence shows in the null data pointer, not in the size: a default-made view or span has none,
// while an empty text inside the buffer would have one.
std::optional<std::string> present(std::string_view text) {
    if (text.data() == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

ParsedLine parse(LineBuffer& buffer) {
    const UpdateLine line = updateLineIn(buffer.text, parseUpdateLine(buffer));
    return {line.command != nullptr ? std::string(line.command->keyword) : NO_ROW,
            present(line.commandToken), present(argumentText(line.commandArgument))};
}

// Takes the length from the string rather than from a terminator, so a zero byte inside the text
// is passed on as part of the line. The text and its closing zero must fit in the buffer.
void fill(LineBuffer& buffer, const std::string& text) {
    text.copy(buffer.text, text.size());
    buffer.text[text.size()] = '\0';
    buffer.length = static_cast<int>(text.size());
}

// The buffer ends with this call, which is harmless because the result holds strings and no views.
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

const std::nullopt_t NONE = std::nullopt;

struct Case {
    std::string line;
    ParsedLine expected;
};

TEST(UpdateParser, SplitsAndClassifiesLines) {
    const std::vector<Case> cases = {
        {"", {NO_ROW, NONE, NONE}},
        {"\n", {NO_ROW, NONE, NONE}},
        {"    \n", {NO_ROW, NONE, NONE}},
        {"\t\n", {NO_ROW, "\t", NONE}},
        {"   LL word\n", {"LL", "LL", "word"}},
        {"lL word\n", {"LL", "lL", "word"}},
        {"Lr x\n", {"LR", "Lr", "x"}},
        {"lib x\n", {"LIB", "lib", "x"}},
        {"LIA x\n", {"LIA", "LIA", "x"}},
        {"fs x\n", {"FS", "fs", "x"}},
        {"cs /a/b/\n", {"CS", "cs", "/a/b/"}},
        {"LR  two spaces  \n", {"LR", "LR", " two spaces  "}},
        {"LD\n", {"LD", "LD", NONE}},
        {"LD \n", {"LD", "LD", NONE}},
        {"LD", {"LD", "LD", NONE}},
        {"LD  \n", {"LD", "LD", " "}},
        {"LL\tword\n", {NO_ROW, "LL\tword", NONE}},
        {"LL word\tmore\r\n", {"LL", "LL", "word\tmore\r"}},
        {std::string("LL a\0b\n", 7), {"LL", "LL", std::string("a\0b", 3)}},
        {"rem text\n", {"REM", "rem", "text"}},
        {"  REM\n", {"REM", "REM", NONE}},
        {"REM\ttext\n", {NO_ROW, "REM\ttext", NONE}},
        {"REM:\n", {NO_ROW, "REM:", NONE}},
        {"// x\n", {"//", "//", "x"}},
        {"/* x */\n", {"/*", "/*", "x */"}},
        {"//x\n", {NO_ROW, "//x", NONE}},
        {"/*x\n", {NO_ROW, "/*x", NONE}},
        {"LIAX y\n", {NO_ROW, "LIAX", "y"}},
        {"XYZ some text\n", {NO_ROW, "XYZ", "some text"}},
        {"CS /abc/xyz/", {"CS", "CS", "/abc/xyz/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseText(c.line), c.expected) << "line: " << c.line;
    }
}

TEST(UpdateParser, LongLinesArriveAsPieces) {
    // 3,000 characters: the first 2,047 are one command, the other 953 (with
    // the newline) a line of their own.
    const std::string tail(953, 'y');
    EXPECT_EQ(
        parseFile("LR " + std::string(2044, 'x') + tail + "\r\n"),
        (std::vector<ParsedLine>{{"LR", "LR", std::string(2044, 'x')}, {NO_ROW, tail, NONE}}));
    // Exactly 2,047 characters: the command without its newline, then a blank line.
    EXPECT_EQ(parseFile("LIB " + std::string(2043, 'z') + "\r\nLD\r\n"),
              (std::vector<ParsedLine>{{"LIB", "LIB", std::string(2043, 'z')},
                                       {NO_ROW, NONE, NONE},
                                       {"LD", "LD", NONE}}));
}

// Characters other than letters stay the same, so the comment keywords made of signs are tested
// twice in one form.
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
            EXPECT_EQ(commandOf(parseUpdateLine(buffer)), &row) << token;
            EXPECT_EQ(parse(buffer), (ParsedLine{std::string(row.keyword), token, "arg"})) << token;
        }
    }
    LineBuffer buffer;
    fill(buffer, "LLL x\n");
    EXPECT_EQ(commandOf(parseUpdateLine(buffer)), nullptr);
    fill(buffer, "\n");
    EXPECT_EQ(commandOf(parseUpdateLine(buffer)), nullptr);
}

// The fuzzers start from a dictionary file; it must hold every keyword, as
// a quoted entry that starts with it.
TEST(UpdateParser, TheFuzzDictionaryHoldsEveryKeyword) {
    // If the text read is empty there are no entries, and the test then fails for every keyword
    // instead of passing unnoticed.
    std::istringstream dictionary(readFile(FUZZ_DICTIONARY));
    std::vector<std::string> entries;
    for (std::string line; std::getline(dictionary, line);) {
        entries.push_back(line);
    }
    for (const UpdateCommand& row : updateCommands()) {
        const std::string start = std::string("\"").append(row.keyword);
        bool found = false;
        for (const std::string& entry : entries) {
            // For LL, start is the quote and two letters, so the byte at index 3 decides: a space
            // or closing quote counts, another letter does not. An entry that ends right there
            // yields the string's terminating zero, which is neither.
            found = found || (entry.starts_with(start) &&
                              (entry[start.size()] == ' ' || entry[start.size()] == '"'));
        }
        EXPECT_TRUE(found) << row.keyword;
    }
}

} // namespace
