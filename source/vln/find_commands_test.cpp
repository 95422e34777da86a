// LL and FS against a plain reference search on many generated lines, so
// that every place of a line (the sixteen-wide part and the end) is a match
// somewhere, in both case modes.
#include "find_commands.h"

#include "editor_test_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

char referenceFold(char c, bool fold) {
    return (fold && c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The first offset of needle in line, or -1, letters folded when asked.
int referenceFind(const std::string& line, const std::string& needle, bool fold) {
    for (std::size_t at = 0; at + needle.size() <= line.size(); at++) {
        bool same = true;
        for (std::size_t i = 0; i < needle.size() && same; i++) {
            same = referenceFold(line[at + i], fold) == referenceFold(needle[i], fold);
        }
        if (same) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

std::string randomText(std::mt19937& random, std::size_t length) {
    // Both forms of two letters, bytes that differ from them only in the case
    // bit, accented letters of one code page, NUL and the space.
    static const char ALPHABET[] = {'a',    'A',    'b',  'B', '!', '\x01', 'A' ^ 0x20 ^ 0x40,
                                    '\xE9', '\xC9', '\0', ' '};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 1);
    std::string text;
    for (std::size_t i = 0; i < length; i++) {
        text += ALPHABET[pick(random)];
    }
    return text;
}

using OneLineEditor = EditorFixture;

TEST_F(OneLineEditor, FindsAgreeWithAPlainSearch) {
    std::mt19937 random(2047);
    std::uniform_int_distribution<std::size_t> lineLength(0, 90), needleLength(1, 6);
    int matches = 0, deepMatches = 0;
    for (int round = 0; round < 20000; round++) {
        const std::string line = randomText(random, lineLength(random));
        const std::string needle = randomText(random, needleLength(random));
        editor.caseSensitive = round % 2 == 0;
        const bool fold = !editor.caseSensitive;
        useLines({line});
        const int expected = referenceFind(line, needle, fold);
        std::string argument = needle;
        findString(editor, argument);
        ASSERT_EQ(editor.cursor.found, expected >= 0) << round;
        if (expected >= 0) {
            ASSERT_EQ(editor.cursor.column, expected) << round;
            matches++;
            deepMatches += expected >= 16;
        }
        argument = needle;
        locateLine(editor, argument);
        ASSERT_EQ(editor.cursor.found, expected == 0) << round;
    }
    // The alphabet is small enough for many matches, also far into a line.
    EXPECT_GT(matches, 4000);
    EXPECT_GT(deepMatches, 1000);
}

TEST_F(OneLineEditor, LongNeedleAtEveryPlace) {
    const std::string needle = "Value_0999992;";
    for (std::size_t at = 0; at <= 60; at++) {
        const std::string line = std::string(at, 'V') + "vALUE_0999992;" + std::string(5, ';');
        useLines({line});
        std::string argument = needle;
        findString(editor, argument);
        ASSERT_TRUE(editor.cursor.found) << at;
        EXPECT_EQ(editor.cursor.column, static_cast<int>(at));
        EXPECT_EQ(argument, "VALUE_0999992;");
    }
}

} // namespace
