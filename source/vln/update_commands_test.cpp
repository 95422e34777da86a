// The command table against the parser and the fuzzers' dictionary.
#include "update_commands.h"

#include "test_files.h"
#include "update_parser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The result's token and argument point into buffer, so the caller keeps it alive and unchanged
// while reading them. copy() writes no terminator, hence the separate zero.
UpdateLine parseText(LineBuffer& buffer, const std::string& text) {
    text.copy(buffer.text, text.size());
    buffer.text[text.size()] = '\0';
    buffer.length = static_cast<int>(text.size());
    return parseUpdateLine(buffer);
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

TEST(UpdateCommands, EveryKeywordParsesToItsRowInAnyLetterCase) {
    for (const UpdateCommand& row : updateCommands()) {
        for (const std::string& token : {std::string(row.keyword), lowerCase(row.keyword)}) {
            LineBuffer buffer;
            const UpdateLine line = parseText(buffer, "  " + token + " arg\n");
            // Compares addresses, not contents: the parser must return a pointer into the very
            // table that updateCommands() spans.
            EXPECT_EQ(line.command, &row) << token;
            EXPECT_EQ(line.code, row.code) << token;
            EXPECT_EQ(line.commandToken, token);
            EXPECT_EQ(argumentText(line.commandArgument), "arg") << token;
        }
    }
    LineBuffer buffer;
    // LL is a prefix of LLL, so this fails if the parser ever matches less than the whole token.
    EXPECT_EQ(parseText(buffer, "LLL x\n").command, nullptr);
    EXPECT_EQ(parseText(buffer, "\n").command, nullptr);
}

// The fuzzers start from a dictionary file; it must hold every keyword, as
// a quoted entry that starts with it.
TEST(UpdateCommands, TheFuzzDictionaryHoldsEveryKeyword) {
    std::istringstream dictionary(readFile(FUZZ_DICTIONARY));
    std::vector<std::string> entries;
    for (std::string line; std::getline(dictionary, line);) {
        entries.push_back(line);
    }
    for (const UpdateCommand& row : updateCommands()) {
        const std::string start = "\"" + std::string(row.keyword);
        bool found = false;
        for (const std::string& entry : entries) {
            // starts_with proves the entry is at least as long as start, so the index reaches the
            // string's terminating zero at worst. The byte after the keyword must be a space or a
            // quote, so an entry for a longer word does not count.
            found = found || (entry.starts_with(start) &&
                              (entry[start.size()] == ' ' || entry[start.size()] == '"'));
        }
        EXPECT_TRUE(found) << row.keyword;
    }
}

} // namespace
