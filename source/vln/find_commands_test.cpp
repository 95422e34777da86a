// LL and FS against a plain reference search on many generated lines, so
// that every place of a line (the sixteen-wide part and the end) is a match
// somewhere, in both case modes.
#include "find_commands.h"

#include "editor_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Both forms of the first and the last letter, the bytes just outside
    // the letter ranges, the letters with the top bit set, accented letters
    // of one code page, NUL and the space.
    static const char ALPHABET[] = {'a', 'A',    'z',    'Z',    '`',    '{',  '@',
                                    '[', '\xE1', '\xC1', '\xFA', '\xE9', '\0', ' '};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 1);
    std::string text;
    for (std::size_t i = 0; i < length; i++) {
        text += ALPHABET[pick(random)];
    }
    return text;
}

// A needle for a line: every fourth round a short random one, otherwise a
// piece of the line of up to 24 bytes with its letters' case flipped here and
// there, and in every other round one byte of it changed, for near misses.
std::string pickNeedle(std::mt19937& random, const std::string& line, int round) {
    std::uniform_int_distribution<std::size_t> shortLength(1, 6);
    if (round % 4 == 0 || line.size() < 2) {
        return randomText(random, shortLength(random));
    }
    std::uniform_int_distribution<std::size_t> length(1, std::min<std::size_t>(24, line.size()));
    const std::size_t size = length(random);
    std::uniform_int_distribution<std::size_t> start(0, line.size() - size);
    std::string needle = line.substr(start(random), size);
    for (char& c : needle) {
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random() % 2 == 0) {
            c = static_cast<char>(c ^ 0x20);
        }
    }
    if (round % 2 == 1) {
        needle[random() % size] = randomText(random, 1)[0];
    }
    return needle;
}

using OneLineEditor = EditorFixture;

TEST_F(OneLineEditor, FindsAgreeWithAPlainSearch) {
    std::mt19937 random(2047);
    std::uniform_int_distribution<std::size_t> lineLength(0, 90);
    int matches = 0, deepMatches = 0, longMatches = 0;
    for (int round = 0; round < 40000; round++) {
        const std::string line = randomText(random, lineLength(random));
        const std::string needle = pickNeedle(random, line, round);
        editor.caseSensitive = round % 3 == 0;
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
            longMatches += needle.size() >= 9;
        }
        argument = needle;
        locateLine(editor, argument);
        ASSERT_EQ(editor.cursor.found, expected == 0) << round;
    }
    // Many matches, also far into a line and with needles past eight bytes.
    EXPECT_GT(matches, 8000);
    EXPECT_GT(deepMatches, 3000);
    EXPECT_GT(longMatches, 3000);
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
