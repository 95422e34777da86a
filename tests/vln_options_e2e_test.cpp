// End-to-end runs of the built vln with the letters q (a quiet run) and p
// (a preview: the changes as a unified diff, no file written). A preview is
// checked against diff -u of the source and the file a real run writes, and
// applied with patch.
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string_view>

namespace {

const char SOURCE[] = "Port 22\r\n#PermitRootLogin yes\r\nX11Forwarding yes\r\n";

// A quiet run prints nothing when every line is carried out, whether or not
// anything changed, and only the standard-error lines when a line is not
// (exit 1); a run that fails prints its failure alone, and a wrong command
// line its usage text alone.
TEST(VlnQuiet, PrintsOnlyFailures) {
    const struct {
        std::vector<std::string> args;
        const char* update;
        int exitCode;
        std::string output;
        std::string file;   // config.txt afterwards
        std::string errors; // standard error
    } cases[] = {
        {{",q", "config.txt", "fix.upd"}, "REM nothing to change\n", 0, "", SOURCE, ""},
        {{",Q", "config.txt", "fix.upd"},
         "LL #Permit\nLR PermitRootLogin no\n",
         0,
         "",
         "Port 22\r\nPermitRootLogin no\r\nX11Forwarding yes\r\n",
         ""},
        {{",uq", "config.txt", "fix.upd"},
         "LL Port\nLD\nLL Missing\nLD\nXX\n",
         1,
         "",
         "#PermitRootLogin yes\nX11Forwarding yes\n",
         "vln: fix.upd:3: LL Missing: not found\nvln: fix.upd:4: LD: no line selected\n"
         "vln: fix.upd:5: XX: unrecognized command\n"},
        {{",q", "config.txt", "missing.upd"},
         "",
         14,
         "\n\nFile <missing.upd> not found.\n",
         SOURCE,
         "vln: missing.upd: No such file or directory\n"},
        {{",q", "config.txt"}, "", 16, "", SOURCE, ""},
        {{",qz", "config.txt", "fix.upd"}, "", 0, "Unknown option z - ignored\n", SOURCE, ""},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "config.txt", SOURCE);
        writeFile(folder / "fix.upd", c.update);
        ProgramResult run = runProgram(VLN_PROGRAM, c.args, folder.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.update;
        if (c.exitCode == 16) {
            EXPECT_TRUE(run.output.starts_with("\nVLN[,c")) << run.output;
        } else {
            EXPECT_EQ(run.output, c.output) << c.update;
        }
        EXPECT_EQ(readFile(folder / "config.txt"), c.file) << c.update;
        if (!UNDER_WINE || c.exitCode != 14) { // Wine words the reason its own way
            EXPECT_EQ(run.errors, c.errors) << c.update;
        }
    }
}

// Lines "line 1" to "line N", each ending as given, the last one too.
std::string numberedLines(int count, const std::string& end) {
    std::string text;
    for (int k = 1; k <= count; k++) {
        text += "line " + std::to_string(k) + end;
    }
    return text;
}

std::string withoutHeader(const std::string& diff) {
    std::size_t at = diff.find('\n');
    at = at == std::string::npos ? at : diff.find('\n', at + 1);
    return at == std::string::npos ? diff : diff.substr(at + 1);
}

std::size_t countHunks(const std::string& diff) {
    std::size_t hunks = 0;
    for (std::size_t at = diff.find("\n@@ "); at != std::string::npos;
         at = diff.find("\n@@ ", at + 1)) {
        hunks++;
    }
    return hunks;
}

// Each preview prints the hunks diff -u prints for the source and the file
// the run writes, after a header naming the two, and patch turns the source
// into that file; the preview itself leaves the folder as it was.
TEST(VlnPreview, PrintsTheHunksOfDiffAndPatchTakesThem) {
    if (DIFF_PROGRAM == std::string_view("DIFF_PROGRAM-NOTFOUND") ||
        PATCH_PROGRAM == std::string_view("PATCH_PROGRAM-NOTFOUND")) {
        GTEST_SKIP() << "diff and patch are needed to check the preview against them";
    }
    const std::string lf30 = numberedLines(30, "\n");
    const std::string longLine = std::string(2047, 'x') + "yyyy" + std::string(949, 'w') + "\n";
    const struct {
        const char* name;
        std::string source;
        const char* options;
        const char* update;
        std::size_t hunks;
        int exitCode;
    } cases[] = {
        {"a replaced, an inserted, a deleted line far apart", lf30, ",pqu",
         "LL line 3\nLR changed 3\nLL line 5\nLIA inserted\nLL line 25\nLD\n", 2, 0},
        {"close together", lf30, ",pqu",
         "LL line 10\nLR changed 10\nLL line 12\nLIA inserted\nLL line 15\nLD\n", 1, 0},
        {"six lines apart share a hunk", lf30, ",pqu",
         "LL line 5\nLR five\nLL line 12\nLR twelve\n", 1, 0},
        {"seven lines apart do not", lf30, ",pqu", "LL line 5\nLR five\nLL line 13\nLR thirteen\n",
         2, 0},
        {"the first and the last line, no final newline", numberedLines(12, "\n") + "end", ",pqu",
         "LL line 1\nLD\nLL end\nLR the end\nLIB before the end\n", 2, 0},
        {"CR LF kept", numberedLines(30, "\r\n"), ",PQ", "LL line 20\nCS /20/twenty/\n", 1, 0},
        {"the line ends the output changes", numberedLines(10, "\r\n") + lf30, ",pqu",
         "LL line 25\nLR changed 25\n", 2, 0},
        {"past a Ctrl-Z", numberedLines(20, "\r\n") + "\x1a" + "old tail\r\n", ",pq",
         "LL line 2\nLR two\n", 2, 0},
        {"a line of pieces", numberedLines(4, "\n") + longLine + numberedLines(3, "\n"), ",pqu",
         "FS yyyy\nCS /yyyy/zzzz/\n", 1, 0},
        {"a line not carried out", lf30, ",pqu", "LL line 4\nLR four\nLL nothing\nLD\n", 1, 1},
        {"an inserted line shown past the equal lines after it", "a\nX\nX\nb\n", ",pqu",
         "LL a\nLIA X\n", 1, 0},
        {"a deleted line shown past the equal lines after it", "a\nX\nX\nb\n", ",pqu", "LL X\nLD\n",
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        writeFile(folder / "src.txt", c.source);
        writeFile(folder / "fix.upd", c.update);
        ProgramResult preview =
            runProgram(VLN_PROGRAM, {c.options, "src.txt", "fix.upd"}, folder.path);
        EXPECT_EQ(preview.exitCode, c.exitCode);
        EXPECT_EQ(listFolder(folder.path), "fix.upd src.txt");
        EXPECT_EQ(readFile(folder / "src.txt"), c.source);

        std::string written =
            std::string(c.options).find_first_of("uU") != std::string::npos ? ",qu" : ",q";
        ProgramResult run =
            runProgram(VLN_PROGRAM, {written, "src.txt", "fix.upd", "out.txt"}, folder.path);
        ASSERT_EQ(run.exitCode, c.exitCode);
        ProgramResult diff = runProgram(DIFF_PROGRAM, {"-u", "src.txt", "out.txt"}, folder.path);
        ASSERT_EQ(diff.exitCode, 1) << diff.errors;
        EXPECT_TRUE(preview.output.starts_with("--- src.txt\t")) << preview.output;
        EXPECT_NE(preview.output.find("\n+++ src.txt\t"), std::string::npos) << preview.output;
        EXPECT_EQ(withoutHeader(preview.output), withoutHeader(diff.output));
        EXPECT_EQ(countHunks(preview.output), c.hunks) << preview.output;

        writeFile(folder / "preview.diff", preview.output);
        writeFile(folder / "patched.txt", c.source);
        ProgramResult patched =
            runProgram(PATCH_PROGRAM, {"-s", "-i", "preview.diff", "patched.txt"}, folder.path);
        EXPECT_EQ(patched.exitCode, 0) << patched.output << patched.errors;
        EXPECT_EQ(readFile(folder / "patched.txt"), readFile(folder / "out.txt"));
    }
}

// Random edits of small files of few distinct lines, where many changes
// border on equal lines: patch turns the source into what the run writes.
TEST(VlnPreview, PatchTakesThePreviewOfRandomEdits) {
    if (PATCH_PROGRAM == std::string_view("PATCH_PROGRAM-NOTFOUND")) {
        GTEST_SKIP() << "patch is needed to apply the preview";
    }
    const char* const words[] = {"a", "b", "X"};
    const char* const edits[] = {"LR ", "LIA ", "LIB ", "LD", "CS /a/"};
    std::mt19937 random(30);
    for (int round = 0; round < 40; round++) {
        const std::string end = round % 3 == 0 ? "\r\n" : "\n";
        std::string source;
        for (int k = static_cast<int>(random() % 12); k >= 0; k--) {
            source += std::string(words[random() % 3]) + end;
        }
        std::string update;
        for (int k = static_cast<int>(random() % 4); k >= 0; k--) {
            const std::string edit = edits[random() % 5];
            const std::string word = words[random() % 3];
            update += std::string("LL ") + words[random() % 3] + "\n" +
                      (edit == "LD"             ? edit
                       : edit.starts_with("CS") ? edit + word + "/"
                                                : edit + word) +
                      "\n";
        }
        const std::string lineFeeds = end == "\n" ? "u" : "";
        ScratchFolder folder;
        writeFile(folder / "src.txt", source);
        writeFile(folder / "fix.upd", update);
        ProgramResult preview =
            runProgram(VLN_PROGRAM, {",pq" + lineFeeds, "src.txt", "fix.upd"}, folder.path);
        runProgram(VLN_PROGRAM, {",q" + lineFeeds, "src.txt", "fix.upd", "out.txt"}, folder.path);
        writeFile(folder / "preview.diff", preview.output);
        if (!preview.output.empty()) {
            runProgram(PATCH_PROGRAM, {"-s", "-i", "preview.diff", "src.txt"}, folder.path);
        }
        EXPECT_EQ(readFile(folder / "src.txt"), readFile(folder / "out.txt"))
            << source << update << preview.output;
    }
}

// A preview with nothing to change prints nothing after the run's messages,
// also when an edit gives a line its own text again; the exit code is the
// run's.
TEST(VlnPreview, NothingToChangePrintsNothing) {
    const std::string source = numberedLines(5, "\r\n");
    const struct {
        const char* options;
        const char* update;
        int exitCode;
        std::string output;
    } cases[] = {
        {",pq", "REM nothing\n", 0, ""},
        {",p", "REM nothing\n", 0, VLN_BANNER},
        {",pq", "LL line 3\nLR line 3\nLL line 4\nCS /4/4/\n", 0, ""},
        {",pq", "LL line 3\nLR line 3\nLL nothing\n", 1, ""},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "src.txt", source);
        writeFile(folder / "fix.upd", c.update);
        ProgramResult run = runProgram(VLN_PROGRAM, {c.options, "src.txt", "fix.upd"}, folder.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.update;
        EXPECT_EQ(run.output, c.output) << c.update;
    }
}

// A preview writes no file: not the source, not a named output that is
// missing (nor anything beside it), not one that is there.
TEST(VlnPreview, WritesNoFile) {
    const std::string source = numberedLines(5, "\n");
    for (const bool outputThere : {false, true}) {
        ScratchFolder folder;
        writeFile(folder / "src.txt", source);
        writeFile(folder / "fix.upd", "LL line 2\nLR two\n");
        if (outputThere) {
            writeFile(folder / "out.txt", "old\n");
        }
        const auto modified = std::filesystem::last_write_time(folder / "src.txt");
        for (const char* output : {"src.txt", "out.txt"}) {
            ProgramResult run =
                runProgram(VLN_PROGRAM, {",pqu", "src.txt", "fix.upd", output}, folder.path);
            EXPECT_EQ(run.exitCode, 0) << output;
            EXPECT_NE(run.output.find("\n-line 2\n+two\n"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(std::string("\n+++ ") + output + "\t"), std::string::npos);
        }
        EXPECT_EQ(listFolder(folder.path),
                  outputThere ? "fix.upd out.txt src.txt" : "fix.upd src.txt");
        EXPECT_EQ(readFile(folder / "src.txt"), source);
        EXPECT_EQ(std::filesystem::last_write_time(folder / "src.txt"), modified);
        if (outputThere) {
            EXPECT_EQ(readFile(folder / "out.txt"), "old\n");
        }
    }
}

} // namespace
