// vln's run as a user sees it: command line, options, exit codes, messages
// and the files left behind.
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs vln inside scratch folders and checks its options, exit codes, messages and the files it
// leaves. Most tests walk a table, with a new folder for each entry, and start the program through
// vln(). The exit code tells where a run ended: 0 for success, 1 when a command was not executed,
// 2 for the notes, 12 or 13 for the source, 14 for the update file, 15 for the output and 16 for
// the usage text. Many tests also compare the folder listing, so a leftover file makes them fail.
const std::string USAGE =
    "\nVLN[,cdr] <Source> <Update> [Output] \n"
    "    where [,c] makes the update case-sensitive.  The default is not.\n"
    "          [ d] displays detail for every update command.\n"
    "          [ i] displays program notes and registration information.\n"
    "          <Source> is the file you want to update.\n"
    "          <Update> contains the update commands.\n"
    "          [Output] is, optionally, the output file.\n"
    "Edit Commands in <Update>:\n"
    " LL <string>    Locate the line containing <string> beginning in column 1.\n"
    " FS <string>    Find the line containing <string> in any column.\n"
    " LR <string>    Replace the current line with <string>.\n"
    " LIB <string>   Insert a new line containing <string> before the current line.\n"
    " LIA <string>   Insert a new line containing <string> after the current line.\n"
    " LD             Delete the line found by the previous LL or FS.\n"
    " CS /<s1>/<s2>/ Change <s1> to <s2> in the current line. The delimiter\n"
    "                '/' is arbitrary, but cannot be part of <s1> or <s2>.\n"
    " REM or // or /* in column 1 denotes a comment line.\n"
    "Note: LR, LIB, LIA, LD, & CS must be preceeded by LL or FS.  Multiple\n"
    "      LIA's and LIB's may be used to insert blocks of lines.\n";

const std::string NOTES_START =
    "\nThis program was written to automate the process of updating ASCII\n"
    "configuration files (such as CONFIG.SYS) in a LAN environment.  It can\n";
const std::string NOTES_END =
    " 16 - Invalid parameters on the command line or help was displayed\n--More--\n";

// Runs in the scratch folder, so the bare names in the tables resolve there and a folder listing
// afterwards shows what the run created.
ProgramResult vln(const ScratchFolder& folder, const std::vector<std::string>& args) {
    return runProgram(VLN_PROGRAM, args, folder.path);
}

TEST(VlnRun, InvalidCommandLinesShowTheUsage) {
    const std::vector<std::string> cases[] = {
        {}, {"a"}, {",d", "a"}, {",xd", "a"}, {"a", "b", "c", "d"}, {",", "a", "b", "c", "d"}};
    for (const auto& args : cases) {
        ScratchFolder folder;
        ProgramResult run = vln(folder, args);
        EXPECT_EQ(run.exitCode, 16) << args.size();
        EXPECT_EQ(run.output, VLN_BANNER + USAGE) << args.size();
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(listFolder(folder.path), "");
    }
}

// "--help" as the only argument: the banner and a help of its own, which
// names every argument and option, each exit code and the manual page.
TEST(VlnRun, HelpNamesEveryArgumentOptionAndExitCode) {
    ScratchFolder folder;
    ProgramResult run = vln(folder, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(
        run.output.rfind(VLN_BANNER + "\nUsage: vln [,cdpqu] <Source> <Update> [Output]\n", 0), 0u)
        << run.output;
    const char* const named[] = {
        "\n  <Source>   ", "\n  <Update>   ", "\n  [Output]   ", "\n  ,c         ",
        "\n  ,d         ", "\n  ,p         ", "\n  ,q         ", "\n  ,u         ",
        "\n  ,i         ", "\n  --help     ", "\n  --version  ", "\n   0  ",
        "\n   1  ",        "\n   2  ",        "\n  10  ",        "\n  11  ",
        "\n  12  ",        "\n  13  ",        "\n  14  ",        "\n  15  ",
        "\n  16  ",
    };
    for (const char* line : named) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(run.output.ends_with(": man vln\n")) << run.output;
    EXPECT_EQ(run.output.find("[,cdr]"), std::string::npos) << "the usage text is not the help";
    EXPECT_EQ(listFolder(folder.path), "");
}

// "--version" as the only argument answers with exit code 0; "--help" or
// "--version" spelled otherwise or with other arguments is a command line as
// before, and a wrong one shows the usage text.
TEST(VlnRun, HelpAndVersionAsTheOnlyArgument) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"--version"}, 0, VLN_BANNER},
        {{"-h"}, 16, VLN_BANNER + USAGE},
        {{"--HELP"}, 16, VLN_BANNER + USAGE},
        {{"--version", "x"}, 12, VLN_BANNER + "\n\nFile --version not found.\n"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        ProgramResult run = vln(folder, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(run.output, c.output) << c.args[0];
        EXPECT_EQ(listFolder(folder.path), "");
    }
}

// The i has to be the first letter after the comma, in either case; later in the word it is an
// unknown option, as ",rci" in OptionWords shows. The notes come before the file names are
// counted, so one argument or four give the same result.
TEST(VlnRun, TheNotesFormShowsTheNotesWhateverFollows) {
    const std::vector<std::string> cases[] = {
        {",i"}, {",I", "a", "b", "c"}, {",id", "a", "b", "c"}, {",ix"}};
    for (const auto& args : cases) {
        ScratchFolder folder;
        ProgramResult run = vln(folder, args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        ASSERT_EQ(run.output.rfind(VLN_BANNER + NOTES_START, 0), 0u) << run.output;
        std::size_t more = run.output.find(NOTES_END);
        // Has to stop the test here, since adding to npos would wrap round and cut the page at a
        // meaningless place.
        ASSERT_NE(more, std::string::npos);
        std::string page = run.output.substr(more + NOTES_END.size());
        EXPECT_NE(page.find("free software"), std::string::npos);
        EXPECT_NE(page.find("no warranty"), std::string::npos);
        EXPECT_NE(page.find("issue tracker"), std::string::npos);
        EXPECT_EQ(page.substr(page.size() - 2), "\n\n") << "the page ends with an empty line";
    }
}

struct OptionCase {
    std::vector<std::string> args;
    std::string messages; // what follows the banner, before the file messages
};

TEST(VlnRun, OptionWords) {
    // Letters are taken one at a time and in either case. An unknown one is reported and skipped
    // without changing the exit code, so ",rci" complains about r and i but not about c. A
    // repeated d prints its line once.
    const OptionCase cases[] = {
        {{",cd", "src", "upd"}, "Case sensitive update.\n"},
        {{",Dc", "src", "upd"}, "Case sensitive update.\n"},
        {{",d", "src", "upd"}, "NON-case sensitive update.\n"},
        {{",c", "src", "upd"}, ""},
        {{",", "src", "upd"}, ""},
        {{",x", "src", "upd"}, "Unknown option x - ignored\n"},
        {{",rci", "src", "upd"}, "Unknown option r - ignored\nUnknown option i - ignored\n"},
        {{",dd", "src", "upd", "out"}, "NON-case sensitive update.\n"},
    };
    for (const OptionCase& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "src", "A\n");
        writeFile(folder / "upd", "");
        ProgramResult run = vln(folder, c.args);
        // In this table only the case-sensitivity line contains "update.", and only detail mode
        // prints it, so it also tells whether the output text is expected on the screen.
        bool detail = c.messages.find("update.") != std::string::npos;
        EXPECT_EQ(run.exitCode, 0) << c.args[0];
        EXPECT_EQ(run.output, VLN_BANNER + c.messages + (detail ? "A\n" : "")) << c.args[0];
        // Four arguments are an option word and three names, so the result is in out; otherwise
        // src itself is rewritten. Even an empty update file turns its LF into CR LF.
        EXPECT_EQ(readFile(folder / (c.args.size() == 4 ? "out" : "src")), "A\r\n");
    }
}

// The letter u asks for Unix line ends in the output; reading and every other
// letter are unchanged.
TEST(VlnRun, OptionUWritesLineFeedsAlone) {
    // A lone CR inside a line is kept, as in "b\rB", and a last line without a newline stays so.
    // In the ",uc" case LL port misses "Port 22" because letter case counts and LR lost is
    // skipped, yet the later edit is still written although the exit code is 1.
    const struct {
        std::vector<std::string> args;
        std::string source;
        std::string update;
        int exitCode;
        std::string messages; // what follows the banner
        std::string written;  // the output file (src unless a third name is given)
    } cases[] = {
        {{",u", "src", "upd"}, "a\r\nb\nc", "", 0, "", "a\nb\nc"},
        {{",U", "src", "upd", "out"},
         "Port 22\r\nListen x\r\n",
         "LL port\nLR Port 2222\n",
         0,
         "",
         "Port 2222\nListen x\n"},
        {{",u", "src", "upd"},
         "a\nb\rB\nc\n",
         "FS b\nLIB new\nLIA after\n",
         0,
         "",
         "a\nnew\nb\rB\nafter\nc\n"},
        {{",du", "src", "upd"},
         "a\r\nb\r\n",
         "LL b\nLD\n",
         0,
         "NON-case sensitive update.\nLL b\n  Found ->B<- at line 2:\n    ->b\n\nLD\n"
         "  Line 2 deleted:\n  ->b\n\na\n",
         "a\n"},
        {{",uc", "src", "upd"},
         "Port 22\r\n",
         "LL port\nLR lost\nLL Port\nCS /22/2222/\n",
         1,
         "",
         "Port 2222\n"},
        {{",ux", "src", "upd"}, "a\r\n", "", 0, "Unknown option x - ignored\n", "a\n"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "src", c.source);
        writeFile(folder / "upd", c.update);
        ProgramResult run = vln(folder, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.update;
        EXPECT_EQ(run.output, VLN_BANNER + c.messages) << c.args[0] << " " << c.update;
        std::string output = c.args.size() == 4 ? "out" : "src";
        EXPECT_EQ(readFile(folder / output), c.written) << c.args[0] << " " << c.update;
        if (c.args.size() == 4) {
            EXPECT_EQ(readFile(folder / "src"), c.source) << "the source stays as it was";
        }
    }
}

TEST(VlnRun, FailuresBeforeTheWriteLeaveEveryFileAsItWas) {
    // The source is examined before the update file, so with both missing the answer is 12, and an
    // empty source gives 13 even without an update file. A folder counts as not found. A leading
    // 0x1A byte ends the text at once, which makes that source empty; its literal is split because
    // the A after it would otherwise be read as a further hex digit.
    const struct {
        std::string source; // "-" for no file, "/" for a folder
        std::string update;
        int exitCode;
        std::string message;
    } cases[] = {
        {"-", "-", 12, "\n\nFile src not found.\n"},
        {"/", "", 12, "\n\nFile src not found.\n"},
        {"", "-", 13, "Source file is empty.  Use COPY instead.\n"},
        {"\x1A"
         "A\r\n",
         "", 13, "Source file is empty.  Use COPY instead.\n"},
        {"A\r\n", "-", 14, "\n\nFile <upd> not found.\n"},
        {"A\r\n", "/", 14, "\n\nFile <upd> not found.\n"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        for (const auto& [name, bytes] : {std::pair{"src", c.source}, std::pair{"upd", c.update}}) {
            if (bytes == "/") {
                mkdir((folder / name).c_str(), 0755);
            } else if (bytes != "-") {
                writeFile(folder / name, bytes);
            }
        }
        std::string before = listFolder(folder.path);
        ProgramResult run = vln(folder, {"src", "upd"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_EQ(run.output, VLN_BANNER + c.message);
        EXPECT_EQ(listFolder(folder.path), before);
        if (c.source != "-" && c.source != "/") {
            EXPECT_EQ(readFile(folder / "src"), c.source);
        }
    }
}

// Each update line not carried out is named on standard error, with the
// update file's name as given, the line's number and the line as it stands
// there (before a find upper-cases its argument, without its CR LF), in
// every mode alike; standard output is what it was without these lines.
// The pieces of a long line share its number and show its first piece.
TEST(VlnRun, EachLineNotCarriedOutIsNamedOnStandardError) {
    const std::string cs = "CS /=/" + std::string(2040, 'x') + "/";
    const std::string update = "FS nowhere\r\n"          // 1
                               "  LR FILES=40\r\n"       // 2
                               "LL files\r\n"            // 3
                               "CS /BUFFERS/STACKS/\r\n" // 4
                               "Bogus word\r\n"          // 5
                               "REM a comment\r\n"       // 6
                               "\r\n"                    // 7
                               "LL buffers\r\n"          // 8
                               + cs +
                               "\r\n" // 9
                               "XX" +
                               std::string(2100, 'y') + "\n"; // 10, in two pieces, named once
    const std::string expected = "vln: sub/fix.upd:1: FS nowhere: not found\n"
                                 "vln: sub/fix.upd:2:   LR FILES=40: no line selected\n"
                                 "vln: sub/fix.upd:4: CS /BUFFERS/STACKS/: not in the line\n"
                                 "vln: sub/fix.upd:5: Bogus word: unrecognized command\n"
                                 "vln: sub/fix.upd:9: " +
                                 cs + ": result too long\n";
    const std::string longLine = "vln: sub/fix.upd:10: XX" + std::string(2045, 'y') + ": ";
    const std::string plain = VLN_BANNER + "Unrecognized command:\nBogus word\n";
    for (const char* options : {"", ",d", ",u", ",Du"}) {
        ScratchFolder folder;
        mkdir((folder / "sub").c_str(), 0755);
        writeFile(folder / "config.sys", "FILES=20\r\nBUFFERS=30\r\n");
        writeFile(folder / "sub/fix.upd", update);
        std::vector<std::string> args = {"config.sys", "sub/fix.upd"};
        if (*options != '\0') {
            args.insert(args.begin(), options);
        }
        ProgramResult run = vln(folder, args);
        EXPECT_EQ(run.exitCode, 1) << options;
        EXPECT_EQ(run.errors, expected + longLine + "line too long\n") << options;
        if (*options == '\0') {
            EXPECT_EQ(run.output, plain);
        }
        EXPECT_EQ(readFile(folder / "sub/fix.upd"), update);
    }
}

// An empty name names no file, not the current folder: the source, the
// update file and the output each cannot be opened, for want of the file.
TEST(VlnRun, AnEmptyNameIsAFileThatCannotBeOpened) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"", "upd"}, 12, "\n\nFile  not found.\n"},
        {{"src", ""}, 14, "\n\nFile <> not found.\n"},
        {{",d", "src", "upd", ""},
         15,
         "NON-case sensitive update.\nLL A\n  Found ->A<- at line 1:\n    ->A\n\n\n\nCould not "
         "open "
         "output file .\n"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "src", "A\r\n");
        writeFile(folder / "upd", "LL A\r\n");
        ProgramResult run = vln(folder, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_EQ(run.output, VLN_BANNER + c.message);
        EXPECT_EQ(run.errors, "vln: : No such file or directory\n") << c.message;
        EXPECT_EQ(listFolder(folder.path), "src upd");
        EXPECT_EQ(readFile(folder / "src"), "A\r\n");
    }
}

TEST(VlnRun, TheSourceIsWrittenBackInTheTextFormat) {
    ScratchFolder folder;
    // Lines end at LF, with or without a CR before it, while a lone CR is ordinary text. Reading
    // stops at 0x1A, so the junk is dropped and two lines come back, "a" and "b\rc", each ending
    // in CR LF.
    writeFile(folder / "src", "a\nb\rc\r\n\x1A junk");
    writeFile(folder / "upd", "REM nothing to do\r\n");
    ProgramResult run = vln(folder, {"c", "upd"}); // "c" is a file name, not an option
    EXPECT_EQ(run.exitCode, 12);
    run = vln(folder, {"src", "upd"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, VLN_BANNER);
    EXPECT_EQ(readFile(folder / "src"), "a\r\nb\rc\r\n");
    EXPECT_EQ(listFolder(folder.path), "src upd");
}

// A byte-order mark that opens the update file is no part of its first
// command; one further in is a character like any other. The source keeps
// every byte, a mark included: its first line then begins with it.
TEST(VlnRun, AByteOrderMarkOpensNoUpdateLine) {
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        std::string source;
        std::string update;
        int exitCode;
        std::string output; // after the banner
        std::string written;
    } cases[] = {
        {"a=1\r\n", mark + "LL a=\r\nLR a=2\r\n", 0, "", "a=2\r\n"},
        {"a=1\r\n", "LL a=\r\n" + mark + "LR a=2\r\n", 1,
         "Unrecognized command:\n" + mark + "LR a=2\n", "a=1\r\n"},
        {mark + "a=1\r\nb=1\r\n", "LL b=\r\nLR b=2\r\n", 0, "", mark + "a=1\r\nb=2\r\n"},
        {mark + "a=1\r\n", "LL a=\r\nLR a=2\r\n", 1, "", mark + "a=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.source + c.update));
        ScratchFolder folder;
        writeFile(folder / "src", c.source);
        writeFile(folder / "upd", c.update);
        ProgramResult run = vln(folder, {"src", "upd"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, VLN_BANNER + c.output);
        EXPECT_EQ(readFile(folder / "src"), c.written);
    }
}

// Update lines are echoed with the CR removed and no newline added. The last one has none, so the
// first output line follows directly and gives "newlineone"; the final "two" ends without a
// newline both in the printed text and in out.
TEST(VlnRun, DetailModeEchoesUpdateLinesAsReadAndTheOutput) {
    ScratchFolder folder;
    writeFile(folder / "src", "one\r\ntwo");
    writeFile(folder / "upd", "\r\nREM a\r\n// last without newline");
    ProgramResult run = vln(folder, {",d", "src", "upd", "out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              VLN_BANNER + "NON-case sensitive update.\n\nREM a\n// last without newlineone\ntwo");
    EXPECT_EQ(readFile(folder / "out"), "one\r\ntwo");
    EXPECT_EQ(readFile(folder / "src"), "one\r\ntwo");
}

TEST(VlnRun, OutputsThatCannotBeWritten) {
    // On Linux /dev/full can be opened but writes to it fail for lack of space, so it reaches the
    // write message. The other two fail on opening, one because its folder does not exist and one
    // because the name is itself a folder. The source must keep its bytes each time.
    const struct {
        std::string output;
        std::string message;
    } cases[] = {
        {"/dev/full", "\n\nCould not write output file /dev/full.\n"},
        {"missing/out", "\n\nCould not open output file missing/out.\n"},
        {"folder", "\n\nCould not open output file folder.\n"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "src", "A\r\n");
        writeFile(folder / "upd", "");
        mkdir((folder / "folder").c_str(), 0755);
        ProgramResult run = vln(folder, {"src", "upd", c.output});
        EXPECT_EQ(run.exitCode, 15) << c.output;
        EXPECT_EQ(run.output, VLN_BANNER + c.message);
        EXPECT_EQ(readFile(folder / "src"), "A\r\n");
        EXPECT_EQ(listFolder(folder.path), "folder src upd");
    }
}

TEST(VlnRun, ALinkedOutputStaysALinkAndKeepsTheFilesMode) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Wine shows a symbolic link of the Unix side as a plain file, and "
                        "permission bits have no Windows twin";
    }
    ScratchFolder folder;
    writeFile(folder / "real.sys", "A\n");
    // 0604 is an unlikely default, so finding it again shows that the mode was carried over and
    // not set afresh.
    chmod((folder / "real.sys").c_str(), 0604);
    ASSERT_EQ(symlink("real.sys", (folder / "config.sys").c_str()), 0);
    writeFile(folder / "upd", "");
    ProgramResult run = vln(folder, {"config.sys", "upd"});
    EXPECT_EQ(run.exitCode, 0);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to real.sys and could not tell a
    // link from a plain file put in its place.
    ASSERT_EQ(lstat((folder / "config.sys").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(folder / "real.sys"), "A\r\n");
    ASSERT_EQ(stat((folder / "real.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(listFolder(folder.path), "config.sys real.sys upd");
}

#ifdef VT_UNDER_WINE
// Windows names: '\\' separates folders as '/' does, and "Z:name" is a name
// in the current folder of drive Z (where Wine puts the Unix root, so the
// scratch folder's drive). The new file is made beside the output in each case.
TEST(VlnRun, WindowsNamesFindTheirFolders) {
    struct Case {
        const char* output;
        std::string top, sub; // the two folders afterwards: no new file is left behind
    } cases[] = {
        {"sub\\out.sys", "config.sys sub upd", "out.sys"},
        {"sub/out.sys", "config.sys sub upd", "out.sys"},
        {"Z:out.sys", "config.sys out.sys sub upd", ""},
        {"sub\\..\\out.sys", "config.sys out.sys sub upd", ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        std::filesystem::create_directory(folder / "sub");
        writeFile(folder / "config.sys", "A\n");
        writeFile(folder / "upd", "");
        ProgramResult run = vln(folder, {"config.sys", "upd", c.output});
        EXPECT_EQ(run.exitCode, 0) << c.output << run.output;
        // An empty sub means that the output belongs in the top folder. "sub\..\out.sys" leads
        // back there, so it is expected next to config.sys.
        std::string written = c.sub.empty() ? folder / "out.sys" : folder / "sub/out.sys";
        EXPECT_EQ(readFile(written), "A\r\n") << c.output;
        EXPECT_EQ(listFolder(folder.path), c.top) << c.output;
        EXPECT_EQ(listFolder(folder / "sub"), c.sub) << c.output;
    }
}

// A name beyond ASCII, as typed at the console, finds its file; a read-only
// file (which Wine keeps as the write bits) is never replaced.
TEST(VlnRun, WindowsNamesBeyondAsciiAndReadOnlyFiles) {
    ScratchFolder folder;
    writeFile(folder / "caf\u00e9.sys", "A\n");
    writeFile(folder / "ro.sys", "A\n");
    chmod((folder / "ro.sys").c_str(), 0444);
    writeFile(folder / "upd", "");
    ProgramResult run = vln(folder, {"caf\u00e9.sys", "upd"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readFile(folder / "caf\u00e9.sys"), "A\r\n");
    ProgramResult readOnly = vln(folder, {"ro.sys", "upd"});
    // The refusal uses the same exit code as other output failures and gives its reason on the
    // error stream. The file keeps its bare LF, which a rewrite would have turned into CR LF.
    EXPECT_EQ(readOnly.exitCode, 15) << readOnly.output;
    EXPECT_EQ(readOnly.errors, "vln: ro.sys: Permission denied\n");
    EXPECT_EQ(readFile(folder / "ro.sys"), "A\n");
    EXPECT_EQ(listFolder(folder.path), "caf\u00e9.sys ro.sys upd");
}
#endif

TEST(VlnRun, TheNotesWaitForOneKeyOnATerminal) {
    // F5 sends a five-byte escape sequence; it counts as one key. Wine's
    // console gives the program no function key typed on a Unix terminal, so
    // there the key is Up, which the program gets as two codes, 0xE0 and 0x48;
    // Wine's console also ends its lines in CR LF, to which the terminal adds a CR.
    const std::string key = UNDER_WINE ? "\x1b[A" : "\x1b[15~";
    const std::string lineEnd = UNDER_WINE ? "\r\r\n" : "\r\n";
    ProgramResult run = runOnTerminal(VLN_PROGRAM, {",i"}, "--More--", key);
    EXPECT_EQ(run.exitCode, 2);
    // The text before the key has to show the prompt but nothing of the second page, while the
    // full output must contain that page; together they prove that the program waited.
    EXPECT_NE(run.beforeKeys.find("--More--" + lineEnd), std::string::npos);
    EXPECT_EQ(run.beforeKeys.find("free software"), std::string::npos) << "it did not wait";
    EXPECT_NE(run.output.find("free software"), std::string::npos);
    // The escape byte is left out of the search because a terminal may echo it in another form,
    // such as ^[, while the rest of the sequence would appear as typed.
    EXPECT_EQ(run.output.find(key.substr(1)), std::string::npos) << "no part of the key was echoed";
}

} // namespace
