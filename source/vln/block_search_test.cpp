// The passes that look for a batch of finds in the loaded file (the
// automaton, the block search, the key table's, and the one the editor
// chooses) against a plain search of every line, on loaded files with lines
// changed and deleted since: the same first line for every argument, in both
// case modes.
// Small files are probed on each argument's first and last byte, files past
// a few hundred kilobytes on bytes chosen from samples, so both sizes are
// run. The two forms of the sixteen-place test must give the same bits.
#include "block_search.h"

#include "memory_file.h"
#include "needle_pass.h"
#include "probe_lanes.h"
#include "text/line_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char referenceFold(char c, bool fold) {
    return (fold && c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool holdsAt(std::string_view line, std::size_t at, std::string_view needle, bool fold) {
    for (std::size_t i = 0; i < needle.size(); i++) {
        if (referenceFold(line[at + i], fold) != referenceFold(needle[i], fold)) {
            return false;
        }
    }
    return true;
}

bool referenceMatch(std::string_view line, const FindRequest& request, bool fold) {
    if (request.text.size() > line.size()) {
        return false;
    }
    const std::size_t last =
        request.kind == FindKind::LineStart ? 0 : line.size() - request.text.size();
    for (std::size_t at = 0; at <= last; at++) {
        if (holdsAt(line, at, request.text, fold)) {
            return true;
        }
    }
    return false;
}

// The first loaded line, still as loaded, that matches; the number of
// loaded lines when none does.
int referenceFirst(const LineList& list, const FindRequest& request, bool fold) {
    for (int place = 0; place < loadedCount(list); place++) {
        const LineNode* line = loadedLine(list, place);
        if (line != nullptr && referenceMatch(lineText(list, *line), request, fold)) {
            return place;
        }
    }
    return loadedCount(list);
}

struct LoadedList {
    Host host;
    LineList list;
    std::unique_ptr<TextReader> reader = std::make_unique<TextReader>();
    explicit LoadedList(const std::string& bytes) {
        const int fd = memoryFile(bytes);
        startReader(*reader, host.files, fd);
        loadLines(host, list, *reader, false);
        close(fd);
    }
    LineNode* at(int place) { return nodeAt(list, static_cast<LineId>(place) + 1); }
    void change(int place, std::string_view text) {
        char* storage = resizeText(host.heap, list, *at(place), text.size());
        ASSERT_NE(storage, nullptr);
        std::copy(text.begin(), text.end(), storage);
    }
};

// Every pass must give each request the reference's line.
void expectAllPassesAgree(const LineList& list, std::span<const FindRequest> requests, bool fold,
                          const std::string& what) {
    std::vector<int> expected;
    for (const FindRequest& request : requests) {
        expected.push_back(referenceFirst(list, request, fold));
    }
    for (FindPass pass :
         {FindPass::Automaton, FindPass::Block, FindPass::Keyed, FindPass::Cheaper}) {
        EXPECT_EQ(firstMatches(list, requests, fold, pass), expected)
            << what << ", pass " << static_cast<int>(pass);
    }
}

// Lines that fill some hundreds of kilobytes, each of them unlike the
// arguments of the cases below.
std::string filler(bool large) {
    std::string bytes;
    for (int i = 0; large && bytes.size() < (400u << 10); i++) {
        bytes += "rem filler " + std::to_string(i) + " of the file;;;\r\n";
    }
    return bytes;
}

// Arguments are upper case where case is ignored, as the editor hands them
// over.
struct EdgeCase {
    const char* what;
    std::string source; // after the filler
    std::string argument;
    FindKind kind;
    bool fold;
    int linesIn; // where the match lies, counted from the first line after the filler; -1: none
};

TEST(BlockSearch, EdgeCasesGiveThePlainSearchesLine) {
    const std::string longLine = std::string(2047, 'a') + "bc\n";
    const std::string text = std::string("one\nNul\0Byte\xE1\n", 14) + "two";
    const EdgeCase cases[] = {
        {"a match across two pieces of a long line", longLine, "abc", FindKind::Anywhere, false,
         -1},
        {"the second piece alone", longLine, "bc", FindKind::Anywhere, false, 1},
        {"the second piece's start", longLine, "BC", FindKind::LineStart, true, 1},
        {"the first bytes of the block", "set x\n", "SET", FindKind::Anywhere, true, 0},
        {"the last byte of the block", text, "WO", FindKind::Anywhere, true, 2},
        {"the last bytes, case kept", text, "WO", FindKind::Anywhere, false, -1},
        {"a NUL and a byte past 0x7F", text, std::string("L\0BYTE\xE1", 7), FindKind::Anywhere,
         true, 1},
        {"a byte past 0x7F is not folded", text, "BYTE\xC1", FindKind::Anywhere, true, -1},
        {"@ is not the upper case of `", "a`b\n", "A@B", FindKind::Anywhere, true, -1},
        {"no match across a line end", "ab\ncd\n", "b\nc", FindKind::Anywhere, false, -1},
        {"a line end at a line's end", "ab\ncd\n", "d\n", FindKind::Anywhere, false, 1},
        {"longer than every line", "ab\ncd\n", "abcdefghijklmnopq", FindKind::Anywhere, false, -1},
    };
    for (const EdgeCase& edge : cases) {
        for (bool large : {false, true}) {
            const std::string before = filler(large);
            LoadedList loaded(before + edge.source);
            const int fillerLines =
                large ? static_cast<int>(std::count(before.begin(), before.end(), '\n')) : 0;
            const FindRequest request{edge.argument, edge.kind};
            const int expected =
                edge.linesIn < 0 ? loadedCount(loaded.list) : fillerLines + edge.linesIn;
            ASSERT_EQ(referenceFirst(loaded.list, request, edge.fold), expected) << edge.what;
            expectAllPassesAgree(loaded.list, std::span(&request, 1), edge.fold, edge.what);
        }
    }
}

// Lines changed or deleted since the load no longer hold their old text;
// the next line that does is found.
TEST(BlockSearch, ChangedAndDeletedLinesArePassedOver) {
    for (bool large : {false, true}) {
        const std::string before = filler(large);
        const int first = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        LoadedList loaded(before + "key=1\nkey=2\nkey=3\nkey=4\n");
        loaded.change(first, "other");
        removeLine(loaded.list, loaded.at(first + 1));
        const FindRequest requests[] = {{"KEY=", FindKind::Anywhere},
                                        {"KEY=1", FindKind::Anywhere},
                                        {"KEY=2", FindKind::LineStart},
                                        {"EY=4", FindKind::Anywhere}};
        const std::vector<int> expected = {first + 2, loadedCount(loaded.list),
                                           loadedCount(loaded.list), first + 3};
        for (FindPass pass :
             {FindPass::Automaton, FindPass::Block, FindPass::Keyed, FindPass::Cheaper}) {
            EXPECT_EQ(firstMatches(loaded.list, requests, true, pass), expected);
        }
    }
}

// The block is searched 64 KiB of places at a time: a match that starts
// just before, at or after such a border, or runs across it, is found in its
// line, in a file large enough to be sampled, also by an argument tested
// together with another of its probe.
TEST(BlockSearch, MatchesAroundTheSearchsWindowsAreFound) {
    for (std::size_t at = (64u << 10) - 20; at <= (64u << 10) + 4; at++) {
        // Lines of a hundred bytes and one shorter, up to at.
        std::string bytes;
        int place = 0;
        for (; bytes.size() < at; place++) {
            bytes += std::string(std::min<std::size_t>(99, at - bytes.size() - 1), '.') + "\n";
        }
        bytes += "Xy_Needle\n" + std::string(300u << 10, '-');
        LoadedList loaded(bytes);
        // The third shares the first's probe and length, and stands nowhere.
        const FindRequest requests[] = {{"XY_NEEDLE", FindKind::Anywhere},
                                        {"_NEEDLE\n", FindKind::Anywhere},
                                        {"XY_NEADLE", FindKind::Anywhere}};
        for (FindPass pass : {FindPass::Block, FindPass::Cheaper}) {
            EXPECT_EQ(firstMatches(loaded.list, requests, true, pass),
                      (std::vector<int>{place, place, loadedCount(loaded.list)}))
                << at;
        }
    }
}

// Every line but the last changed since the load, their old texts all
// holding the argument: the search steps over the old texts a run at a
// time, not a match at a time (which would take minutes here).
TEST(BlockSearch, ARunOfChangedLinesIsSteppedOverAtOnce) {
    constexpr int LINES = 200000;
    std::string bytes;
    for (int i = 0; i < LINES; i++) {
        bytes += "key=old\n";
    }
    LoadedList loaded(bytes + "key=new\n");
    for (int place = 0; place < LINES; place++) {
        loaded.change(place, "x");
    }
    const FindRequest request{"KEY=", FindKind::Anywhere};
    for (FindPass pass : {FindPass::Block, FindPass::Cheaper}) {
        EXPECT_EQ(firstMatches(loaded.list, std::span(&request, 1), true, pass),
                  std::vector<int>{LINES});
    }
}

// Arguments of one length that share their probe bytes are tested on one
// probe of the block together, each going on from where it stands: found
// early, found late, in lines changed or deleted since (passed over), and
// nowhere, in files small and large enough to be sampled.
TEST(BlockSearch, ArgumentsThatShareAProbeFindTheirOwnLines) {
    for (bool large : {false, true}) {
        std::string bytes = filler(large);
        const int first = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
        for (int i = 0; i < 6000; i++) {
            char line[64];
            std::snprintf(line, sizeof line, "SET ITEM_%05d=C:\\BIN\\VALUE_%05d;;\n", i, i % 3000);
            bytes += line;
        }
        LoadedList loaded(bytes);
        for (int i : {10, 11, 2999}) {
            loaded.change(first + i, "REM changed");
        }
        removeLine(loaded.list, loaded.at(first + 12));
        std::vector<std::string> texts = {"VALUE_00010;", "VALUE_00011;", "VALUE_00012;",
                                          "VALUE_00013;", "VALUE_02999;", "VALUE_01500;",
                                          "VALUE_09999;", "VALUE_00000;"};
        // And the keys of the lines around each border of the search's
        // windows, where an argument goes on from a place that the others
        // of its probe do not share.
        const std::size_t lineBytes = 37;
        for (std::size_t border = 64u << 10; border < bytes.size(); border += 64u << 10) {
            const std::size_t line = (border - std::min(border, filler(large).size())) / lineBytes;
            for (std::size_t k = line > 20 ? line - 20 : 0; k < line + 20; k++) {
                char key[16];
                std::snprintf(key, sizeof key, "VALUE_%05zu;", k % 3000);
                texts.push_back(key);
            }
        }
        std::vector<FindRequest> requests;
        for (const std::string& text : texts) {
            requests.push_back(FindRequest{text, FindKind::Anywhere});
        }
        expectAllPassesAgree(loaded.list, requests, true, large ? "large" : "small");
        const std::vector<int> found = firstMatches(loaded.list, requests, true, FindPass::Block);
        EXPECT_EQ(found[0], first + 3010); // its first line changed, its second not
        EXPECT_EQ(found[6], loadedCount(loaded.list));
    }
}

// Arguments of one probe whose lines lie within one step of the shared
// test (lines of five bytes): each gets its own line, the same argument twice
// gets it twice, and one whose first line changed goes on to its next.
TEST(BlockSearch, ArgumentsOfOneProbeInOneStepFindTheirOwnLines) {
    for (bool large : {false, true}) {
        const std::string before = filler(large);
        const int first = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        LoadedList loaded(before + "k1=x\nk2=x\nk3=x\nk4=x\nk5=x\nk4=x\n");
        loaded.change(first + 3, "k4=y");
        const FindRequest requests[] = {{"K1=X", FindKind::Anywhere}, {"K4=X", FindKind::Anywhere},
                                        {"K9=X", FindKind::Anywhere}, {"K5=X", FindKind::Anywhere},
                                        {"K3=X", FindKind::Anywhere}, {"K3=X", FindKind::Anywhere}};
        EXPECT_EQ(firstMatches(loaded.list, requests, true, FindPass::Block),
                  (std::vector<int>{first, first + 5, loadedCount(loaded.list), first + 4,
                                    first + 2, first + 2}));
        expectAllPassesAgree(loaded.list, requests, true, large ? "large" : "small");
    }
}

// An argument of a shared probe that a match in a changed line sends on to
// a place the others do not share, steps over empty stretches up to the end
// of a window and no further: its match just past the border is found.
TEST(BlockSearch, AnArgumentOfASharedProbeStopsAtTheWindowsBorder) {
    std::string bytes;
    for (int i = 0; i < 700; i++) {
        std::string line(99, '.');
        if (i == 0) {
            line.replace(0, 9, "X7654321E"); // changed below: passed over
        } else if (i == 655) {
            line.replace(40, 9, "X7654321E"); // at 65540, just past 64 KiB
        }
        bytes += line + "\n";
    }
    LoadedList loaded(bytes);
    loaded.change(0, "changed");
    const FindRequest requests[] = {{"X1234567E", FindKind::Anywhere},
                                    {"X7654321E", FindKind::Anywhere}};
    EXPECT_EQ(firstMatches(loaded.list, requests, true, FindPass::Block),
              (std::vector<int>{loadedCount(loaded.list), 655}));
}

std::string randomWords(std::mt19937& random, int words) {
    static const std::string WORDS[] = {
        "set",  "SET",  "Path", "x", "=",   ";",     std::string(1, '\0'),
        "\xE1", "\xC1", "@",    "`", "dos", "Item_0"};
    std::string text;
    for (int i = 0; i < words; i++) {
        text += WORDS[random() % std::size(WORDS)];
        text += random() % 3 == 0 ? "" : " ";
    }
    return text;
}

// A random file: short lines of a few words, now and then one of thousands
// of bytes (which loads as pieces), CR LF or LF ends, and at times no line
// end after the last line.
std::string randomFile(std::mt19937& random, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        bytes += randomWords(random, random() % 60 == 0 ? 900 : static_cast<int>(random() % 6));
        bytes += random() % 2 == 0 ? "\n" : "\r\n";
    }
    if (random() % 2 == 0) {
        bytes.resize(bytes.size() - 1);
    }
    return bytes;
}

// An argument: some bytes of the file (across line ends and pieces at
// times), with letters' case flipped here and there, or a few random words.
std::string randomArgument(std::mt19937& random, const std::string& file) {
    if (random() % 4 == 0) {
        return randomWords(random, 1 + static_cast<int>(random() % 3));
    }
    const std::size_t size = 1 + random() % 12;
    std::string argument = file.substr(random() % (file.size() - size), size);
    for (char& c : argument) {
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random() % 3 == 0) {
            c = static_cast<char>(c ^ 0x20);
        }
    }
    return argument;
}

TEST(BlockSearch, RandomFilesAndBatchesGiveThePlainSearchesLines) {
    std::mt19937 random(4711);
    int matched = 0, deep = 0;
    for (int round = 0; round < 40; round++) {
        const bool large = round % 4 == 0;
        const std::string file = randomFile(random, large ? (300u << 10) : 1 + random() % 3000);
        LoadedList loaded(file);
        const int lines = loadedCount(loaded.list);
        for (int i = 0; i < lines / 20; i++) {
            const int place = static_cast<int>(random() % static_cast<unsigned>(lines));
            if (loadedLine(loaded.list, place) != nullptr) {
                if (random() % 2 == 0) {
                    loaded.change(place, randomWords(random, 2));
                } else if (loaded.list.count > 1) {
                    removeLine(loaded.list, loaded.at(place));
                }
            }
        }
        // Upper case already when case is ignored, as the editor hands them over.
        const bool fold = round % 3 != 0;
        std::vector<std::string> arguments;
        for (int i = 0; i < 1 + round % 20; i++) {
            arguments.push_back(randomArgument(random, file));
            for (char& c : arguments.back()) {
                c = referenceFold(c, fold);
            }
        }
        std::vector<FindRequest> requests;
        for (const std::string& argument : arguments) {
            requests.push_back(FindRequest{argument, random() % 4 == 0 ? FindKind::LineStart
                                                                       : FindKind::Anywhere});
        }
        expectAllPassesAgree(loaded.list, requests, fold, "round " + std::to_string(round));
        for (const FindRequest& request : requests) {
            const int place = referenceFirst(loaded.list, request, fold);
            matched += place < lines ? 1 : 0;
            deep += place < lines && place > lines / 2 ? 1 : 0;
        }
    }
    // Most arguments are found, some of them far into the file.
    EXPECT_GT(matched, 200);
    EXPECT_GT(deep, 10);
}

// Both forms of the sixteen-place test, on bytes around the letters' ranges,
// NUL and bytes past 0x7F, against a test of each place alone.
// A few LL arguments alone, as the editor's cheaper pass tests them by a
// word each: arguments of one length whose last eight bytes agree but not
// their first, of several lengths, shorter than a word or than every line,
// alike but for a letter's case, one given twice, one that is the whole of
// the last line, and one whose first line was changed and whose second was
// deleted since the load.
TEST(BlockSearch, AFewLineStartsAloneGiveThePlainSearchesLines) {
    const std::string source = "set item_0000012=c:\\x\n"
                               "SET ITEM_0000013=C:\\Y\n"
                               "xet item_0000013=c:\\z\n"
                               "key=1\n"
                               "@item[12]=x\n"
                               "key=2 and more\n"
                               "key=2 and more\n"
                               "key=2 and more\n"
                               "last item_00099=";
    const std::vector<std::vector<std::string>> batches = {
        {"XET ITEM_0000013=", "SET ITEM_0000013=", "SET ITEM_0000012=C:"},
        {"SET", "S", "KEY=1", "KEY=1 AND MORE THAN ANY LINE", "SET ITEM_0000013=C:\\Y",
         "LAST ITEM_00099="},
        {"`ITEM{12}=X", "@ITEM[12]=X", "KEY=2 AND", "KEY=2 AND"},
        {"set item_0000013=", "Set Item_0000012=", "key=2 and more", "xet", "x", "k", "KEY=1", "@"},
    };
    for (bool large : {false, true}) {
        const std::string before = filler(large);
        const int first = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        LoadedList loaded(before + source);
        loaded.change(first + 5, "other");
        removeLine(loaded.list, loaded.at(first + 6));
        for (const auto& batch : batches) {
            for (bool fold : {true, false}) {
                // Upper case where case is ignored, as the editor hands them over.
                std::vector<std::string> arguments = batch;
                std::vector<FindRequest> requests;
                for (std::string& argument : arguments) {
                    for (char& c : argument) {
                        c = referenceFold(c, fold);
                    }
                    requests.push_back({argument, FindKind::LineStart});
                }
                expectAllPassesAgree(loaded.list, requests, fold, batch.front());
            }
        }
    }
}

TEST(BlockSearch, BothFormsOfTheProbeGiveTheSameBits) {
    static const char BYTES[] = {'a', 'A',  'z',    'Z',    '@',    '[',    '`',
                                 '{', '\0', '\x80', '\xE1', '\xC1', '\xFF', ' '};
    std::mt19937 random(16);
    for (int round = 0; round < 2000; round++) {
        char bytes[64];
        for (char& b : bytes) {
            b = BYTES[random() % std::size(BYTES)];
        }
        std::string argument;
        for (int i = 0; i < 1 + static_cast<int>(random() % 20); i++) {
            argument += BYTES[random() % std::size(BYTES)];
        }
        const bool fold = random() % 2 == 0;
        const std::size_t a = random() % argument.size();
        const std::size_t b = a + random() % (argument.size() - a);
        const Probe probe = probeOf(argument, fold, a, b);
        std::uint32_t expected = 0;
        for (std::size_t j = 0; j < 16; j++) {
            const bool passes =
                referenceFold(bytes[j + a], fold) == referenceFold(argument[a], fold) &&
                referenceFold(bytes[j + b], fold) == referenceFold(argument[b], fold);
            expected |= passes ? 1u << j : 0;
        }
        ASSERT_EQ(passing(bytes, wordLanesOf(probe)), expected) << round;
        ASSERT_EQ(passing(bytes, lanesOf(probe)), expected) << round;
    }
}

} // namespace
