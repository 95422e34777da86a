// End-to-end runs of the built tsy in scratch folders, standard input from
// /dev/null and COMSPEC unset unless a test sets it. Control entries are
// real shell commands (cmd.exe commands for the Windows build under Wine,
// platform_commands.h), so each test sees what ran and in which order.
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

// Runs the built program as a separate process and compares its exit code, its output and the
// files it leaves with exact expected texts. Each test fills the scratch folder of a Tsy value,
// may change its environment, and then calls run. The commands in the control file leave traces
// such as ran.txt or args.txt, which show what was executed, while log.txt shows what was
// recorded. The expected exit codes are 0 when entries were applied, 1 when none was new, 2 for
// the notes, 12 and 13 for control and log file trouble, and 16 for a wrong command line.
const std::string USAGE = "\nUPDATE[,i] <Control> <Log> \n"
                          "    where [,i] displays program notes\n"
                          "               and registration information.\n"
                          "          <Control> is the update control file.\n"
                          "          <Log>     is the local update log.\n";
const std::string LOOKING = "Looking for updates...\n";
const std::string CREATED = "log.txt not found.  It will be created.\n";
// The same text readFile gives for a file it cannot read, so a test can expect a file's absence by
// comparing contents.
const std::string MISSING = "<missing>";

// The program runs with the scratch folder as its current folder, so the plain names in the
// arguments and in the entries' redirections mean files in it. A test that needs another
// environment changes the map before it calls run.
struct Tsy {
    ScratchFolder folder;
    EnvironmentChanges environment = {{"COMSPEC", std::nullopt}};

    ProgramResult run(const std::vector<std::string>& args = {"control.txt", "log.txt"}) {
        return runProgram(TSY_PROGRAM, args, folder.path, environment);
    }
    void write(const std::string& name, const std::string& bytes) {
        writeFile(folder / name, bytes);
    }
    std::string read(const std::string& name) { return readFile(folder / name); }
};

// One control file and log, with what a run must print and leave behind. A log of "" is an
// existing empty file, which differs from nullopt: only a missing log makes the program print its
// "will be created" line.
struct Scenario {
    const char* name;
    std::optional<std::string> log; // nullopt: no log file
    std::string control;
    int exitCode;
    std::string output; // after the banner
    std::string ran;    // ran.txt afterwards
    std::string logAfter;
};

// What a listing (",l") shows where a run shows runOutput: each "Applying"
// as "Pending", and neither the missing log's line, nor "Could not
// execute", nor "Updates complete.".
std::string listingOf(std::string runOutput) {
    if (runOutput.starts_with(CREATED)) {
        runOutput.erase(0, CREATED.size());
    }
    const std::string complete = "Updates complete.\n";
    if (runOutput.ends_with(complete)) {
        runOutput.erase(runOutput.size() - complete.size());
    }
    std::string listing;
    for (std::size_t at = 0; at < runOutput.size();) {
        // The line keeps its newline. Each line of the output must have one: after the last
        // newline find would give npos, and adding 1 wraps that to 0, which would send the loop
        // back to the start.
        std::size_t end = runOutput.find('\n', at) + 1;
        std::string_view line(runOutput.data() + at, end - at);
        if (line.starts_with("Applying ")) {
            // "Applying " is nine characters long, so a blank entry's "Applying \n" becomes
            // "Pending \n".
            listing += "Pending " + std::string(line.substr(9));
        } else if (!line.starts_with("Could not execute ")) {
            listing += line;
        }
        at = end;
    }
    return listing;
}

TEST(TsyRuns, Scenarios) {
    const std::string A = appendEntry("A");
    const std::string B = appendEntry("B");
    const std::string C = appendEntry("C");
    // The same entry with the case of each letter swapped, to show that entries are compared
    // without regard to case.
    std::string otherCase = A;
    for (char& c : otherCase) {
        c = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
    }
    // In the case with old entries, the log holds x, old, x and the control file A, old, B, X. old
    // is known and X matches x, so only A and B run; the log keeps both x lines and gets A and B
    // at its end. When nothing is new the log is not touched, so a missing one stays missing.
    // Texts with a NUL are built with an explicit length (3 for NUL, x, LF), since a plain literal
    // would end at the NUL.
    const Scenario scenarios[] = {
        {"missing log, three entries", std::nullopt, A + "\n" + B + "\r\n" + C + "\n", 0,
         CREATED + LOOKING + "Applying " + A + "\nApplying " + B + "\nApplying " + C +
             "\nUpdates complete.\n",
         "A\nB\nC\n", A + "\r\n" + B + "\r\n" + C + "\r\n"},
        {"missing log, empty control", std::nullopt, "", 1,
         CREATED + LOOKING + "No new updates found.\n", MISSING, MISSING},
        {"empty log is no missing log", "", A + "\n", 0,
         LOOKING + "Applying " + A + "\nUpdates complete.\n", "A\n", A + "\r\n"},
        {"everything logged already", A + "\r\n" + B + "\r\n", B + "\n" + A + "\n", 1,
         LOOKING + "No new updates found.\n", MISSING, A + "\r\n" + B + "\r\n"},
        {"case differs: not new; a trailing blank: new", A + "\r\n", otherCase + "\n" + A + " \n",
         0, LOOKING + "Applying " + A + " \nUpdates complete.\n", "A\n", A + "\r\n" + A + " \r\n"},
        {"the same new entry twice runs once", std::nullopt, A + "\n" + A + "\r\n", 0,
         CREATED + LOOKING + "Applying " + A + "\nUpdates complete.\n", "A\n", A + "\r\n"},
        {"old entries first, kept twice; LF and a missing newline become CR LF", "x\nold\nx",
         A + "\nold\n" + B + "\nX\n", 0,
         LOOKING + "Applying " + A + "\nApplying " + B + "\nUpdates complete.\n", "A\nB\n",
         "x\r\nold\r\nx\r\n" + A + "\r\n" + B + "\r\n"},
        {"a blank entry is an empty command", std::nullopt, "\n" + A + "\n", 0,
         CREATED + LOOKING + "Applying \nApplying " + A + "\nUpdates complete.\n", "A\n",
         "\r\n" + A + "\r\n"},
        {"a blank entry already logged", "\r\n", "\n\n", 1, LOOKING + "No new updates found.\n",
         MISSING, "\r\n"},
        {"last control line without newline", std::nullopt, A, 0,
         CREATED + LOOKING + "Applying " + A + "\nUpdates complete.\n", "A\n", A + "\r\n"},
        {"an entry with a NUL byte cannot be executed, and is logged whole", std::nullopt,
         A + std::string("\0x\n", 3) + B + "\n", 0,
         CREATED + LOOKING + "Applying " + A + std::string("\0x\n", 3) + "Could not execute " + A +
             std::string("\0x\n", 3) + "Applying " + B + "\nUpdates complete.\n",
         "B\n", A + std::string("\0x\r\n", 4) + B + "\r\n"},
    };
    for (const Scenario& s : scenarios) {
        Tsy tsy;
        if (s.log) {
            tsy.write("log.txt", *s.log);
        }
        tsy.write("control.txt", s.control);
        // A listing first names what the run then applies, and changes nothing.
        ProgramResult listed = tsy.run({",l", "control.txt", "log.txt"});
        // The listing has the run's exit code: 0 with entries pending, 1 with none.
        EXPECT_EQ(listed.exitCode, s.exitCode) << s.name;
        EXPECT_EQ(listed.output, TSY_BANNER + listingOf(s.output)) << s.name;
        EXPECT_EQ(tsy.read("log.txt"), s.log ? *s.log : MISSING) << s.name;
        EXPECT_EQ(tsy.read("ran.txt"), MISSING) << s.name;
        // The run uses the folder the listing has just seen, so an entry that the listing had
        // logged by mistake would be missing from the output here.
        ProgramResult result = tsy.run();
        EXPECT_EQ(result.exitCode, s.exitCode) << s.name;
        EXPECT_EQ(result.output, TSY_BANNER + s.output) << s.name;
        // Wine's cmd.exe takes a blank entry's newline for a command and
        // says on standard error that it cannot find it.
        if (!UNDER_WINE || s.output.find("Applying \n") == std::string::npos) {
            EXPECT_EQ(result.errors, "") << s.name;
        }
        EXPECT_EQ(tsy.read("ran.txt"), appended(s.ran)) << s.name;
        EXPECT_EQ(tsy.read("log.txt"), s.logAfter) << s.name;
    }
}

TEST(TsyRuns, CommandLineAndNotes) {
    // The first three have the wrong number of arguments. The last has three, but its first word
    // lacks the comma that marks an option.
    const std::vector<std::vector<std::string>> usage = {
        {}, {"control.txt"}, {"control.txt", "log.txt", "more"}, {"i", "log.txt", "x"}};
    for (const auto& args : usage) {
        Tsy tsy;
        ProgramResult result = tsy.run(args);
        EXPECT_EQ(result.exitCode, 16) << args.size();
        EXPECT_EQ(result.output, TSY_BANNER + USAGE);
    }
    // The option works in either case, with further letters after it, and with or without the file
    // names.
    const std::vector<std::vector<std::string>> notes = {
        {",i"}, {",I"}, {",Ixyz", "control.txt", "log.txt"}};
    for (const auto& args : notes) {
        Tsy tsy;
        // With an entry ready to run, the folder listing at the end shows that the notes neither
        // apply it nor create a log.
        tsy.write("control.txt", "echo A >> ran.txt\n");
        ProgramResult result = tsy.run(args);
        EXPECT_EQ(result.exitCode, 2) << args[0];
        // rfind with position 0 can match only at the very start, so this tests how the output
        // begins.
        EXPECT_EQ(result.output.rfind(TSY_BANNER + "\nThis program was written", 0), 0u) << args[0];
        EXPECT_NE(result.output.find("sure that all PC's are kept current.  See the doc files "
                                     "for details.\nReturn codes from TSY:\n"),
                  std::string::npos);
        // The prompt is followed at once by its newline, and the text goes on to its end although
        // standard input has nothing to give.
        EXPECT_NE(result.output.find(" 13 - Could not open output file\n--More--\n"),
                  std::string::npos);
        EXPECT_TRUE(result.output.ends_with("issue tracker\n\n")) << result.output;
        EXPECT_EQ(listFolder(tsy.folder.path), "control.txt") << args[0];
    }
}

// "--help" as the only argument: the banner and a help of its own, which
// names every argument and option, each exit code and the manual page.
TEST(TsyRuns, HelpNamesEveryArgumentOptionAndExitCode) {
    Tsy tsy;
    ProgramResult result = tsy.run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output.rfind(TSY_BANNER + "\nUsage: tsy <Control> <Log>\n"
                                               "       tsy ,l <Control> <Log>\n",
                                  0),
              0u)
        << result.output;
    const char* const named[] = {
        "\n  <Control>  ", "\n  <Log>      ", "\n  ,l         ", "\n  ,q         ",
        "\n  ,r         ", "\n   3  ",        "\n  ,i         ", "\n  --help     ",
        "\n  --version  ", "\n   0  ",        "\n   1  ",        "\n   2  ",
        "\n  10  ",        "\n  11  ",        "\n  12  ",        "\n  13  ",
        "\n  16  ",
    };
    for (const char* line : named) {
        EXPECT_NE(result.output.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(result.output.ends_with(": man tsy\n")) << result.output;
    EXPECT_EQ(result.output.find("UPDATE"), std::string::npos) << "the usage text is not the help";
    EXPECT_EQ(listFolder(tsy.folder.path), "");
}

// "--version" as the only argument answers with exit code 0; "--help" or
// "--version" spelled otherwise or with other arguments is a command line as
// before, and a wrong one shows the usage text.
TEST(TsyRuns, HelpAndVersionAsTheOnlyArgument) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"--version"}, 0, TSY_BANNER},
        {{"-h"}, 16, TSY_BANNER + USAGE},
        {{"--help", "log.txt", "x"}, 16, TSY_BANNER + USAGE},
    };
    for (const auto& c : cases) {
        Tsy tsy;
        ProgramResult result = tsy.run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(result.output, c.output) << c.args[0];
        EXPECT_EQ(listFolder(tsy.folder.path), "");
    }
}

// A control line longer than 2047 characters cannot be handed to the
// interpreter whole: each of its pieces is an entry that no interpreter is
// started for, logged as an entry that was tried, and not tried again at the
// next start. A line of exactly 2047 characters is whole and runs, and its
// line end makes an empty entry after it.
TEST(TsyRuns, NoPieceOfALineLongerThan2047Runs) {
    auto piece = [](const std::string& command, std::size_t length) {
        std::string text = command + " #";
        return text + std::string(length - text.size(), 'x');
    };
    auto refused = [](const std::vector<std::string>& entries) {
        std::string shown;
        for (const std::string& entry : entries) {
            shown += "Applying " + entry + "\nCould not execute " + entry + "\n";
        }
        return shown;
    };
    const std::string exact = piece(appendEntry("P"), 2047);
    const std::vector<std::string> of3000 = {piece(appendEntry("F"), 2047),
                                             piece(appendEntry("R"), 953)};
    const std::vector<std::string> of5000 = {
        piece(appendEntry("F"), 2047), piece(appendEntry("M"), 2047), piece(appendEntry("R"), 906)};
    const std::string after = appendEntry("N");
    const struct {
        const char* name;
        std::string control;
        std::string output; // after the banner and the missing log's line
        std::string ran;
        std::string log;
    } cases[] = {
        {"3,000", of3000[0] + of3000[1] + "\r\n" + after + "\r\n",
         refused(of3000) + "Applying " + after + "\n", appended("N\n"),
         of3000[0] + "\r\n" + of3000[1] + "\r\n" + after + "\r\n"},
        {"5,000 without a line end", after + "\r\n" + of5000[0] + of5000[1] + of5000[2],
         "Applying " + after + "\n" + refused(of5000), appended("N\n"),
         after + "\r\n" + of5000[0] + "\r\n" + of5000[1] + "\r\n" + of5000[2] + "\r\n"},
        {"exactly 2047", exact + "\r\n" + after + "\r\n",
         "Applying " + exact + "\nApplying \nApplying " + after + "\n", appended("P\nN\n"),
         exact + "\r\n\r\n" + after + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tsy tsy;
        tsy.write("control.txt", c.control);
        ProgramResult result = tsy.run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, TSY_BANNER + CREATED + LOOKING + c.output + "Updates complete.\n");
        EXPECT_EQ(tsy.read("ran.txt"), c.ran);
        EXPECT_EQ(tsy.read("log.txt"), c.log);
        // Read back at the next start, the logged pieces are the same entries.
        result = tsy.run();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, TSY_BANNER + LOOKING + "No new updates found.\n");
        EXPECT_EQ(tsy.read("log.txt"), c.log);
        EXPECT_EQ(tsy.read("ran.txt"), c.ran);
    }
}

// A byte-order mark that opens the control file or the log is no part of
// its first line: the first entry runs as written, a logged one is not run
// again, and a log tsy writes afresh carries no mark. One further in is a
// character of its line.
TEST(TsyRuns, AByteOrderMarkOpensNoEntry) {
    const std::string mark = "\xEF\xBB\xBF";
    // Letters, not digits: under cmd.exe "echo 1>>ran.txt" redirects handle 1.
    const std::string one = appendEntry("X");
    const std::string two = appendEntry("Y");
    const struct {
        const char* name;
        std::optional<std::string> log;
        std::string control;
        std::string output;
        std::string ran;
        std::string logAfter;
    } cases[] = {
        {"control file", std::nullopt, mark + one + "\r\n",
         CREATED + LOOKING + "Applying " + one + "\nUpdates complete.\n", appended("X\n"),
         one + "\r\n"},
        {"log", mark + one + "\r\n", one + "\r\n" + two + "\r\n",
         LOOKING + "Applying " + two + "\nUpdates complete.\n", appended("Y\n"),
         one + "\r\n" + two + "\r\n"},
        {"log, nothing new", mark + one + "\r\n", one + "\r\n", LOOKING + "No new updates found.\n",
         MISSING, mark + one + "\r\n"},
        {"both", mark + one + "\r\n", mark + one + "\r\n", LOOKING + "No new updates found.\n",
         MISSING, mark + one + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tsy tsy;
        if (c.log) {
            tsy.write("log.txt", *c.log);
        }
        tsy.write("control.txt", c.control);
        ProgramResult result = tsy.run();
        EXPECT_EQ(result.output, TSY_BANNER + c.output);
        EXPECT_EQ(tsy.read("ran.txt"), c.ran);
        EXPECT_EQ(tsy.read("log.txt"), c.logAfter);
    }
    // In the middle of the file, a mark is the start of the entry.
    Tsy tsy;
    tsy.write("control.txt", one + "\r\n" + mark + two + "\r\n");
    ProgramResult listed = tsy.run({",l", "control.txt", "log.txt"});
    EXPECT_EQ(listed.output,
              TSY_BANNER + LOOKING + "Pending " + one + "\nPending " + mark + two + "\n");
}

// ",l" or ",L": pieces of a long line are listed as a run would apply
// them; the files fail as for a run; a letter it does not know is said and
// ignored; any other word or count is a wrong command line.
TEST(TsyList, ListsPiecesAndFailsOnFilesAsARunDoes) {
    const std::string front(2047, 'f');
    Tsy tsy;
    tsy.write("control.txt", front + "rest\r\n");
    ProgramResult listed = tsy.run({",L", "control.txt", "log.txt"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, TSY_BANNER + LOOKING + "Pending " + front + "\nPending rest\n");
    EXPECT_EQ(listFolder(tsy.folder.path), "control.txt");

    listed = tsy.run({",l", "missing.txt", "log.txt"});
    EXPECT_EQ(listed.exitCode, 12);
    EXPECT_EQ(listed.output, TSY_BANNER + "\n\nFile missing.txt not found.\n");
    std::filesystem::create_directory(tsy.folder / "folder");
    listed = tsy.run({",l", "control.txt", "folder"});
    EXPECT_EQ(listed.exitCode, 13);
    EXPECT_EQ(listed.output, TSY_BANNER + "\n\nCould not open log file folder for output.\n");

    listed = tsy.run({",lx", "control.txt", "log.txt"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, TSY_BANNER + "Unknown option x - ignored\n" + LOOKING + "Pending " +
                                 front + "\nPending rest\n");

    const std::vector<std::vector<std::string>> usage = {
        {",l"}, {"l", "control.txt", "log.txt"}, {",l", "control.txt", "log.txt", "more"}};
    for (const auto& args : usage) {
        ProgramResult result = tsy.run(args);
        EXPECT_EQ(result.exitCode, 16) << args.size() << args[0];
        EXPECT_EQ(result.output, TSY_BANNER + USAGE) << args.size() << args[0];
    }
    EXPECT_EQ(listFolder(tsy.folder.path), "control.txt folder");
}

// Output to a pipe is normally held in a buffer, while a command writes to the same pipe directly.
// Unless the program flushes each "Applying" line before it starts the command, the command's text
// would come first.
TEST(TsyRuns, ApplyingComesBeforeTheCommandsOutputOnAPipe) {
    const std::string first = UNDER_WINE ? "echo one& rem" : "echo one";
    const std::string second =
        UNDER_WINE ? "echo two& echo three& rem" : "printf 'two\\n'; echo three";
    const std::string newline = UNDER_WINE ? "\r\n" : "\n"; // as the commands end their lines
    Tsy tsy;
    tsy.write("control.txt", first + "\n" + second + "\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, TSY_BANNER + CREATED + LOOKING + "Applying " + first + "\none" +
                                 newline + "Applying " + second + "\ntwo" + newline + "three" +
                                 newline + "Updates complete.\n");
}

TEST(TsyInterpreter, ComspecGetsSlashCAndTheEntryWithItsNewline) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "a shell script as COMSPEC; ComspecGetsOneCommandLine is the Windows twin";
    }
    Tsy tsy;
    // The script stands in for the interpreter. It writes the number of its arguments and then
    // each one in angle brackets, so stray splitting at blanks and lost newlines both become
    // visible.
    tsy.write("recorder", "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do "
                          "printf '<%s>' \"$a\"; done; } >> args.txt\n");
    chmod((tsy.folder / "recorder").c_str(), 0755);
    tsy.environment["COMSPEC"] = tsy.folder / "recorder";
    tsy.write("control.txt", "echo A >> ran.txt\n  two  words\t\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    // Each entry arrives as two arguments, "/c" and the text, with its inner blanks, tab and
    // newline intact.
    EXPECT_EQ(tsy.read("args.txt"), "2\n</c><echo A >> ran.txt\n>2\n</c><  two  words\t\n>");
    // The recorder only writes down what it gets, so a ran.txt would mean that a real shell had
    // run the entry too.
    EXPECT_EQ(tsy.read("ran.txt"), MISSING);
}

#ifdef VT_UNDER_WINE
// On Windows the interpreter gets one command line: the program in quotes,
// "/c", one blank and the entry with its newline.
TEST(TsyInterpreter, ComspecGetsOneCommandLine) {
    Tsy tsy;
    tsy.environment["COMSPEC"] = RECORDER_PROGRAM;
    tsy.write("control.txt", "echo A>>ran.txt\n  two  \"words\"\t\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    std::string program = "\"" + std::string(RECORDER_PROGRAM) + "\"";
    // Of the three blanks before two, one separates "/c" from the entry and two are the entry's
    // own. The quotes inside the entry are passed on as they are.
    EXPECT_EQ(tsy.read("args.txt"),
              "<" + program + " /c echo A>>ran.txt\n><" + program + " /c   two  \"words\"\t\n>");
    EXPECT_EQ(tsy.read("ran.txt"), MISSING);
}

// Without COMSPEC the system folder's cmd.exe runs the entries; one in the
// current folder is not taken, nor is one along PATH before it.
TEST(TsyInterpreter, TheSystemsCmdNotOneInTheCurrentFolder) {
    Tsy tsy;
    std::filesystem::create_directory(tsy.folder / "bin");
    // Both copies are recorders, which would leave an args.txt if they were started. Its absence,
    // together with the line in ran.txt, shows that the real interpreter did the work.
    std::filesystem::copy_file(RECORDER_PROGRAM, tsy.folder / "cmd.exe");
    std::filesystem::copy_file(RECORDER_PROGRAM, tsy.folder / "bin/cmd.exe");
    tsy.environment["PATH"] = tsy.folder / "bin";
    tsy.write("control.txt", appendEntry("A") + "\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(tsy.read("ran.txt"), "A\r\n");
    EXPECT_EQ(tsy.read("args.txt"), MISSING);
}
#endif

// An interpreter that cannot be started is no failure of the run: the entry still runs and the
// exit code is 0.
TEST(TsyInterpreter, ComspecThatPointsNowhereFallsBackToShell) {
    Tsy tsy;
    tsy.environment["COMSPEC"] = tsy.folder / "no-such-interpreter";
    tsy.write("control.txt", appendEntry("A") + "\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(tsy.read("ran.txt"), appended("A\n"));
}

TEST(TsyInterpreter, NoInterpreterAtAll) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows always has cmd.exe in its system folder, which is tried "
                        "before PATH; no environment takes every interpreter away";
    }
    Tsy tsy;
    std::filesystem::create_directory(tsy.folder / "empty");
    tsy.environment["COMSPEC"] = tsy.folder / "no-such-interpreter";
    // The only folder on PATH is empty, so a search along it finds no sh.
    tsy.environment["PATH"] = tsy.folder / "empty";
    // A shell in the current folder must not be taken either.
    tsy.write("sh", "#!/bin/sh\necho planted >> planted.txt\n");
    chmod((tsy.folder / "sh").c_str(), 0755);
    tsy.write("control.txt", "echo A >> ran.txt\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, TSY_BANNER + CREATED + LOOKING + "Applying echo A >> ran.txt\n" +
                                 "Could not execute echo A >> ran.txt\nUpdates complete.\n");
    // An entry that could not be executed is logged like one that ran.
    EXPECT_EQ(tsy.read("log.txt"), "echo A >> ran.txt\r\n");
    EXPECT_EQ(tsy.read("planted.txt"), MISSING);
    // Logged, so it is not tried again.
    EXPECT_EQ(tsy.run().exitCode, 1);
}

TEST(TsyFailures, LogThatBecomesAFullDevice) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entry links the log to /dev/full, which Windows has no twin of";
    }
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    Tsy tsy;
    tsy.write("log.txt", "old entry\r\n");
    // The log is an ordinary file when the run starts and turns into the device only through the
    // entry itself. A log that is a device from the start is refused before any entry runs, so
    // this is how the test reaches the write at the end.
    tsy.write("control.txt", "ln -sf /dev/full log.txt\n");
    ProgramResult result = tsy.run();
    EXPECT_EQ(result.exitCode, 13);
    // The entry has run, but "Updates complete." must not appear, since the log was not written.
    EXPECT_EQ(result.output, TSY_BANNER + LOOKING + "Applying ln -sf /dev/full log.txt\n" +
                                 "\n\nCould not write log file log.txt.\n");
}

// Nothing runs where the log could never be written or read back.
TEST(TsyFailures, FilesThatCannotBeOpened) {
    const std::string oldLog = "echo old\nno final newline";
    const std::string A = appendEntry("A");
    struct Case {
        const char* name;
        std::string control, log;
        int exitCode;
        std::string output;
        std::string ran;
        std::string errors = ""; // checked where given
    } cases[] = {
        {"missing control file", "missing.txt", "log.txt", 12, "\n\nFile missing.txt not found.\n",
         MISSING},
        // An empty name names no file (not the current folder): the control
        // file cannot be opened, and the log is one in a missing folder.
        {"empty control name", "", "log.txt", 12, "\n\nFile  not found.\n", MISSING,
         "tsy: : No such file or directory\n"},
        {"empty log name", "control.txt", "", 13,
         " not found.  It will be created.\n" + LOOKING +
             "\n\nCould not open log file  for output.\n",
         MISSING, "tsy: : No such file or directory\n"},
        {"control file is a folder", "folder", "log.txt", 12, "\n\nFile folder not found.\n",
         MISSING},
        // A log that could not be written stops the run before its first
        // entry, which would otherwise run again at every start.
        {"log in a missing folder", "control.txt", "missing/log.txt", 13,
         "missing/log.txt not found.  It will be created.\n" + LOOKING +
             "\n\nCould not open log file missing/log.txt for output.\n",
         MISSING},
        {"log is a folder", "control.txt", "folder", 13,
         "\n\nCould not open log file folder for output.\n", MISSING},
        {"log is a FIFO", "control.txt", "fifo", 13, "\n\nError reading file fifo.\n", MISSING},
        {"log is a device", "control.txt", "/dev/full", 13, "\n\nError reading file /dev/full.\n",
         MISSING},
    };
    for (const Case& c : cases) {
        if (UNDER_WINE && (c.log == "fifo" || c.log == "/dev/full")) {
            continue; // Windows has no FIFO, nor this device
        }
        Tsy tsy;
        std::filesystem::create_directory(tsy.folder / "folder");
        mkfifo((tsy.folder / "fifo").c_str(), 0644);
        tsy.write("control.txt", A + "\n");
        tsy.write("log.txt", oldLog);
        ProgramResult result = tsy.run({c.control, c.log});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.output, TSY_BANNER + c.output) << c.name;
        EXPECT_EQ(tsy.read("ran.txt"), appended(c.ran)) << c.name;
        EXPECT_EQ(tsy.read("log.txt"), oldLog) << c.name;
        EXPECT_EQ(listFolder(tsy.folder / "folder"), "") << c.name;
        if (!c.errors.empty()) {
            EXPECT_EQ(result.errors, c.errors) << c.name;
        }
    }
}

} // namespace
