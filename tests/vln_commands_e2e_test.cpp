// vln's finds and edits, end to end: a source file and an update file in, the
// output file and everything printed compared byte for byte, once in detail
// mode and once without it.
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EditCase {
    std::string name;
    std::string source; // lines end in "\n"; the file gets CR LF
    std::string update; // likewise
    std::string output; // the expected output file, "\n" standing for CR LF
    std::string detail; // what detail mode prints for the update lines, echoes included
    int notExecuted = 0;
    std::string options = ""; // more option letters, such as "c"
    std::string plain = "";   // what a run without option d prints after the banner
    int named = -1;           // lines named on standard error; -1: each one not carried out
};

// Expects bare "\n" in its input, since a text already in CR LF would come out as CR CR LF. A last
// line without a newline stays without one, which the LAST=1 case relies on.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

std::string summaryBox(int notExecuted) {
    if (notExecuted == 0) {
        return "";
    }
    std::string count = std::to_string(notExecuted);
    // Right-aligns the count in three columns, so 7 becomes two spaces and a 7 and the box keeps
    // its width. The subtraction is unsigned, so a count must have at most three digits.
    count.insert(0, 3 - count.size(), ' ');
    return "\n**************************************\n"
           "*                                    *\n"
           "*  " +
           count +
           " commands were not executed.   *\n"
           "*                                    *\n"
           "**************************************\n";
}

// Standard error holds one line for each update line not carried out,
// each naming the update file; what it gives is returned.
std::string runCase(const EditCase& c, bool detail) {
    SCOPED_TRACE(c.name + (detail ? " (detail)" : " (plain)"));
    ScratchFolder folder;
    writeFile(folder / "config.sys", crlf(c.source));
    writeFile(folder / "update.upd", crlf(c.update));
    std::vector<std::string> args = {"config.sys", "update.upd"};
    const std::string options = (detail ? "d" : "") + c.options;
    if (!options.empty()) {
        args.insert(args.begin(), "," + options);
    }
    ProgramResult result = runProgram(VLN_PROGRAM, args, folder.path);
    EXPECT_EQ(result.exitCode, c.notExecuted == 0 ? 0 : 1);
    EXPECT_EQ(readFile(folder / "config.sys"), crlf(c.output));
    std::string expected = VLN_BANNER + c.plain;
    if (detail) {
        const bool caseSensitive = c.options.find('c') != std::string::npos;
        expected = VLN_BANNER +
                   (caseSensitive ? "Case sensitive update.\n" : "NON-case sensitive update.\n") +
                   c.detail + c.output + summaryBox(c.notExecuted);
    }
    EXPECT_EQ(result.output, expected);
    int lines = 0;
    for (std::size_t at = 0, end; (end = result.errors.find('\n', at)) != std::string::npos;
         at = end + 1) {
        EXPECT_EQ(result.errors.compare(at, 16, "vln: update.upd:"), 0) << result.errors;
        lines++;
    }
    EXPECT_EQ(lines, c.named < 0 ? c.notExecuted : c.named) << result.errors;
    EXPECT_TRUE(result.errors.empty() || result.errors.back() == '\n') << result.errors;
    return result.errors;
}

// The standard-error lines are the same in both modes.
void runCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        EXPECT_EQ(runCase(c, true), runCase(c, false)) << c.name;
    }
}

// Ends right after the arrow because the skipped command follows it; a missing argument then shows
// as (null), as in "CS (null)".
const std::string NOT_A_FIND =
    "  Previous command was not a find (LL or FS), or was unsuccessful.\n"
    "  The following command will not be executed:\n    ->";

TEST(VlnFinds, MatchAsTheirKindSays) {
    runCases({
        {"prefix, substring, first match, column",
         " DEVICE=A\nDEVICEHIGH=B\nrem DEVICE=C\nDEVICE=D\n",
         "LL device\nFS device=\nFS device=\nLL device=\nFS =c\n",
         " DEVICE=A\nDEVICEHIGH=B\nrem DEVICE=C\nDEVICE=D\n",
         "LL device\n  Found ->DEVICE<- at line 2:\n    ->DEVICEHIGH=B\n\n"
         "FS device=\n  Found ->DEVICE=<- in line 1 at column 1:\n  -> DEVICE=A\n\n"
         "FS device=\n  Found ->DEVICE=<- in line 1 at column 1:\n  -> DEVICE=A\n\n"
         "LL device=\n  Found ->DEVICE=<- at line 4:\n    ->DEVICE=D\n\n"
         "FS =c\n  Found ->=C<- in line 3 at column 10:\n  ->rem DEVICE=C\n\n"},
        {"trailing spaces and ASCII-only folding", "FILES=30\nFILES=30 \ncaf\xE9=1\nCAF\xC9=2\n",
         "FS 30 \nFS caf\xC9\nLL caf\xE9\nFS \xE9=2\n",
         "FILES=30\nFILES=30 \ncaf\xE9=1\nCAF\xC9=2\n",
         "FS 30 \n  Found ->30 <- in line 2 at column 6:\n  ->FILES=30 \n\n"
         "FS caf\xC9\n  Found ->CAF\xC9<- in line 4 at column 0:\n  ->CAF\xC9=2\n\n"
         "LL caf\xE9\n  Found ->CAF\xE9<- at line 3:\n    ->caf\xE9=1\n\n"
         "FS \xE9=2\n  ->\xE9=2<- was not found.\n\n",
         1},
        {"letter case ignored by default", "DEVICE=C:\\HIMEM\nDevice=c:\\EMM\n",
         "LL device=c:\nFS emm\n", "DEVICE=C:\\HIMEM\nDevice=c:\\EMM\n",
         "LL device=c:\n  Found ->DEVICE=C:<- at line 1:\n    ->DEVICE=C:\\HIMEM\n\n"
         "FS emm\n  Found ->EMM<- in line 2 at column 10:\n  ->Device=c:\\EMM\n\n"},
        {"letter case kept with option c", "DEVICE=C:\\HIMEM\nDevice=c:\\EMM\ndevice=c:\\X\n",
         "LL device=c:\nLL Device=C:\nFS EMM\n", "DEVICE=C:\\HIMEM\nDevice=c:\\EMM\ndevice=c:\\X\n",
         "LL device=c:\n  Found ->device=c:<- at line 3:\n    ->device=c:\\X\n\n"
         "LL Device=C:\n  ->Device=C:<- was not found.\n\n"
         "FS EMM\n  Found ->EMM<- in line 2 at column 10:\n  ->Device=c:\\EMM\n\n",
         1, "c"},
        {"a failed find clears found; finds without argument fail", "A=1\nB=2\n",
         "LL a\nLL zzz\nLR new\nFS\nLL \nLL b\nREM keep it\n\nLR b=3\nLL B\nXX y\nLIA z\nCS\n",
         "A=1\nb=3\n",
         "LL a\n  Found ->A<- at line 1:\n    ->A=1\n\n"
         "LL zzz\n  ->ZZZ<- was not found.\n\n"
         "LR new\n" +
             NOT_A_FIND +
             "LR new\n\n"
             "FS\n  ->(null)<- was not found.\n\n"
             "LL \n  ->(null)<- was not found.\n\n"
             "LL b\n  Found ->B<- at line 2:\n    ->B=2\n\n"
             "REM keep it\n\n"
             "LR b=3\n  Previous line replaced with:\n  ->b=3\n\n"
             "LL B\n  Found ->B<- at line 2:\n    ->b=3\n\n"
             "XX y\nUnrecognized command:\nXX y\n"
             "LIA z\n" +
             NOT_A_FIND +
             "LIA z\n\n"
             "CS\n" +
             NOT_A_FIND + "CS (null)\n\n",
         7, "", "Unrecognized command:\nXX y\n"},
    });
}

TEST(VlnEdits, InsertReplaceAndDelete) {
    runCases({
        {"blocks of LIB and LIA, first and last line", "ONE\nTWO\nTHREE\n",
         "LL two\nLIB b1\nLIB b2\nLIB b3\nLIA a1\nLIA a2\nLIA a3\nLR a3x\n"
         "LL one\nLIB first\nLL three\nLIA last\nLL two\n",
         "first\nONE\nb1\nb2\nb3\nTWO\na1\na2\na3x\nTHREE\nlast\n",
         "LL two\n  Found ->TWO<- at line 2:\n    ->TWO\n\n"
         "LIB b1\n  Following line inserted before the previous line:\n  ->b1\n\n"
         "LIB b2\n  Following line inserted before the previous line:\n  ->b2\n\n"
         "LIB b3\n  Following line inserted before the previous line:\n  ->b3\n\n"
         "LIA a1\n  Following line inserted after the previous line:\n  ->a1\n\n"
         "LIA a2\n  Following line inserted after the previous line:\n  ->a2\n\n"
         "LIA a3\n  Following line inserted after the previous line:\n  ->a3\n\n"
         "LR a3x\n  Previous line replaced with:\n  ->a3x\n\n"
         "LL one\n  Found ->ONE<- at line 1:\n    ->ONE\n\n"
         "LIB first\n  Following line inserted before the previous line:\n  ->first\n\n"
         "LL three\n  Found ->THREE<- at line 10:\n    ->THREE\n\n"
         "LIA last\n  Following line inserted after the previous line:\n  ->last\n\n"
         "LL two\n  Found ->TWO<- at line 6:\n    ->TWO\n\n"},
        {"empty lines and leading spaces in the argument", "A\nB\n",
         "LL a\nLIA \nLIB\nLL b\nLR\nLL a\nLR   x\n", "  x\n\n\n\n",
         "LL a\n  Found ->A<- at line 1:\n    ->A\n\n"
         "LIA \n  Following line inserted after the previous line:\n  ->\n\n"
         "LIB\n  Following line inserted before the previous line:\n  ->\n\n"
         "LL b\n  Found ->B<- at line 4:\n    ->B\n\n"
         "LR\n  Previous line replaced with:\n  ->\n\n"
         "LL a\n  Found ->A<- at line 1:\n    ->A\n\n"
         "LR   x\n  Previous line replaced with:\n  ->  x\n\n"},
        {"deletes", "ONE\nTWO\nTHREE\nFOUR\n",
         "LL two\nLD\nld \nLL three\nLIB new\nLD\nLL four\nLIA after\nLD\nLR\n", "ONE\nnew\nFOUR\n",
         "LL two\n  Found ->TWO<- at line 2:\n    ->TWO\n\n"
         "LD\n  Line 2 deleted:\n  ->TWO\n\n"
         "ld \n" +
             NOT_A_FIND +
             "ld  \n\n"
             "LL three\n  Found ->THREE<- at line 2:\n    ->THREE\n\n"
             "LIB new\n  Following line inserted before the previous line:\n  ->new\n\n"
             "LD\n  Line 2 deleted:\n  ->THREE\n\n"
             "LL four\n  Found ->FOUR<- at line 3:\n    ->FOUR\n\n"
             "LIA after\n  Following line inserted after the previous line:\n  ->after\n\n"
             "LD\n  Line 3 deleted:\n  ->after\n\n"
             "LR\n" +
             NOT_A_FIND + "LR (null)\n\n",
         2},
        {"deleting the only line", "ONLY\n", "LL only\nLD\nFS only\n", "",
         "LL only\n  Found ->ONLY<- at line 1:\n    ->ONLY\n\n"
         "LD\n  Line 1 deleted:\n  ->ONLY\n\n"
         "FS only\n  ->only<- was not found.\n\n",
         1},
    });
}

// CS takes the first character of its argument as delimiter and changes only the first match, so
// the 20 after BUFFERS stays. With two spaces after CS the delimiter is the second space, so
// "/abc/xyz/" is the whole search string and, with no replacement given, is removed. Letter case
// counts even without option c. A successful change uses up the find, while a failed one keeps the
// line current for another try.
TEST(VlnEdits, ChangeStrings) {
    // With its newline this line has 2041 characters. Swapping one x for eight y's would give 2048
    // and is refused, while seven give 2047 and are accepted.
    const std::string xs(2040, 'x');
    const std::string changed = "yyyyyyy" + std::string(2039, 'x');
    runCases({
        {"delimiters, tokens and letter case",
         "FILES=20 BUFFERS=20\nabc abc\n/abc/xyz/ here\nDEVICE=HIGH\n",
         "FS buffers\nCS /20/30/\nCS /20/30/\nLL abc\nCS /ABC/x/\nCS //abc/xyz/\n"
         "LL /abc\nCS  /abc/xyz/\nLL device\nCS /\nCS ///\nCS\nCS /HIGH/LOW/more\n",
         "FILES=30 BUFFERS=20\nxyz abc\n here\nDEVICE=LOW\n",
         "FS buffers\n  Found ->BUFFERS<- in line 1 at column 9:\n  ->FILES=20 BUFFERS=20\n\n"
         "CS /20/30/\n  OLD (  20)->FILES=20 BUFFERS=20\n  NEW (  20)->FILES=30 BUFFERS=20\n\n"
         "CS /20/30/\n" +
             NOT_A_FIND +
             "CS /20/30/\n\n"
             "LL abc\n  Found ->ABC<- at line 2:\n    ->abc abc\n\n"
             "CS /ABC/x/\n  Source string not found:\n  ->ABC<-\n"
             "CS //abc/xyz/\n  OLD (   8)->abc abc\n  NEW (   8)->xyz abc\n\n"
             "LL /abc\n  Found ->/ABC<- at line 3:\n    ->/abc/xyz/ here\n\n"
             "CS  /abc/xyz/\n  OLD (  15)->/abc/xyz/ here\n  NEW (   6)-> here\n\n"
             "LL device\n  Found ->DEVICE<- at line 4:\n    ->DEVICE=HIGH\n\n"
             "CS /\n  Source string not found - check delimeters\n"
             "CS ///\n  Source string not found - check delimeters\n"
             "CS\n  Source string not found - check delimeters\n"
             "CS /HIGH/LOW/more\n  OLD (  12)->DEVICE=HIGH\n  NEW (  11)->DEVICE=LOW\n\n",
         5},
        {"lengths, a last line without newline, removal", "KEEP\n" + xs + "\nLAST=1",
         "LL xx\nCS /x/yyyyyyyy/\nCS /x/yyyyyyy/\nLL last\nCS /=1/=2/\nLL keep\nCS /EE/\n",
         "KP\n" + changed + "\nLAST=2",
         "LL xx\n  Found ->XX<- at line 2:\n    ->" + xs +
             "\n\n"
             "CS /x/yyyyyyyy/\n  Result too long - line not changed\n"
             "CS /x/yyyyyyy/\n  OLD (2041)->" +
             xs + "\n  NEW (2047)->" + changed +
             "\n\n"
             "LL last\n  Found ->LAST<- at line 3:\n    ->LAST=1\n"
             "CS /=1/=2/\n  OLD (   6)->LAST=1  NEW (   6)->LAST=2\n"
             "LL keep\n  Found ->KEEP<- at line 1:\n    ->KEEP\n\n"
             "CS /EE/\n  OLD (   5)->KEEP\n  NEW (   3)->KP\n\n",
         1},
    });
}

// An update line longer than 2047 characters arrives in pieces, and none of
// them is carried out: each counts, clears the found line (an edit on the
// next line is refused) and, in detail mode, the first is followed by the
// reason; the line is named once on standard error. A line of exactly 2047 is whole, and a long
// comment or blank line is that to its end, however its later pieces read.
TEST(VlnUpdateLines, NoPieceOfALineLongerThan2047IsCarriedOut) {
    const std::string FOUND_A = "LL a=\n  Found ->A=<- at line 1:\n    ->a=1\n\n";
    const std::string FOUND_B = "LL b=\n  Found ->B=<- at line 2:\n    ->b=2\n\n";
    const std::string TOO_LONG = "  Line too long - not executed\n";
    const auto replaced = [](const std::string& text) {
        return "  Previous line replaced with:\n  ->" + text + "\n\n";
    };
    const std::string lr3000 = "LR a=" + std::string(2995, 'x');
    const std::string lia5000 = "LIA " + std::string(4996, 'y');
    const std::string lr2047 = "LR a=" + std::string(2042, 'x');
    const std::string rem = "REM " + std::string(2043, 'z');
    const std::string blank(3000, ' ');
    runCases({
        {"3,000 characters, then an edit", "a=1\nb=2\n",
         "LL a=\n" + lr3000 + "\nLR a=3\nLL b=\nLR b=3\n", "a=1\nb=3\n",
         FOUND_A + lr3000.substr(0, 2047) + TOO_LONG + lr3000.substr(2047) + "\nLR a=3\n" +
             NOT_A_FIND + "LR a=3\n\n" + FOUND_B + "LR b=3\n" + replaced("b=3"),
         3, "", "", 2},
        {"5,000 characters", "a=1\nb=2\n", "FS a\n" + lia5000 + "\nLD\n", "a=1\nb=2\n",
         "FS a\n  Found ->A<- in line 1 at column 0:\n  ->a=1\n\n" + lia5000.substr(0, 2047) +
             TOO_LONG + lia5000.substr(2047, 2047) + lia5000.substr(4094) + "\nLD\n" + NOT_A_FIND +
             "LD  \n\n",
         4, "", "", 2},
        {"exactly 2047 characters", "a=1\nb=2\n", "LL a=\n" + lr2047 + "\n",
         lr2047.substr(3) + "\nb=2\n", FOUND_A + lr2047 + replaced(lr2047.substr(3)) + "\n"},
        {"a long comment", "a=1\nb=2\n", "LL b=\n" + rem + "LR b=oops\nLR b=4\n", "a=1\nb=4\n",
         FOUND_B + rem + "LR b=oops\nLR b=4\n" + replaced("b=4")},
        {"a long blank line", "a=1\nb=2\n", "LL b=\n" + blank + "\nLR b=5\n", "a=1\nb=5\n",
         FOUND_B + blank + "\nLR b=5\n" + replaced("b=5")},
    });
}

} // namespace
