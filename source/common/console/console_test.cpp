// Console messages: the format check made when a message is compiled, and
// the bytes a message gives.
#include "console/console.h"

#include "console_capture.h"

#include <gtest/gtest.h>

namespace {

using K = FormatArg::Kind;
constexpr K TEXT_NUMBER[] = {K::Text, K::Number};
constexpr K NUMBER_TEXT[] = {K::Number, K::Text};
constexpr K CHARACTER[] = {K::Character};

// Checked by the compiler: a wrong answer here fails the build.
static_assert(formatMatches("plain text\n", nullptr, 0));
static_assert(formatMatches("100%% sure", nullptr, 0));
static_assert(formatMatches("->%s<- at line %d", TEXT_NUMBER, 2));
static_assert(formatMatches("->%s<- at line %4d", TEXT_NUMBER, 2));
static_assert(!formatMatches("->%s<- at line %d", NUMBER_TEXT, 2)); // in the wrong order
static_assert(!formatMatches("->%s<-", TEXT_NUMBER, 2));            // a value too many
static_assert(!formatMatches("->%s<- %d %d", TEXT_NUMBER, 2));      // a directive too many
static_assert(!formatMatches("%%s", TEXT_NUMBER, 1));               // %% is not a directive
static_assert(formatMatches("option %c", CHARACTER, 1));
static_assert(formatKindOf<const char (&)[3]>() == K::Text);
static_assert(formatKindOf<std::string_view>() == K::Text);
static_assert(formatKindOf<int>() == K::Number);
static_assert(formatKindOf<char>() == K::Character);

TEST(Console, PrintsEachKindOfValue) {
    std::string output;
    Console console;
    captureOutput(console, output);
    consolePrint(console, "[%4d|%d|%s|%s|%c|%%]\n", 42, -7, std::string_view(),
                 std::string_view("a\0b", 3), 'x');
    consolePrint(console, "%3s|%s", "abcd", static_cast<const char*>(nullptr));
    EXPECT_EQ(output, std::string("[  42|-7|(null)|a") + '\0' + "b|x|%]\nabcd|(null)");
}

} // namespace
