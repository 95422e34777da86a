// Big and hostile inputs, end to end, with peak resident memory measured by
// /usr/bin/time -v: a 1,000,000-line source, one line of 10,000,000
// characters, 100,000 update commands, a control file of 100,000 entries,
// files of nothing but CR bytes or Ctrl-Z bytes. Each must give its exact
// result, and its peak memory must stay within three times the size of the
// files the run holds (for tsy: its control file and its log), or 8 MB for
// small files. The figures are printed.
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const char TIME_PROGRAM[] = "/usr/bin/time";
const long MEMORY_FLOOR = 8L << 20;

struct Measured {
    ProgramResult run;
    long peakBytes = -1;
};

Measured measured(const std::string& program, const std::vector<std::string>& args,
                  const ScratchFolder& folder, const EnvironmentChanges& environment = {}) {
    std::vector<std::string> all = {"-v", program};
    all.insert(all.end(), args.begin(), args.end());
    Measured m;
    m.run = runProgram(TIME_PROGRAM, all, folder.path, environment);
    const std::string key = "Maximum resident set size (kbytes): ";
    std::size_t at = m.run.errors.find(key);
    if (at != std::string::npos) {
        m.peakBytes = std::stol(m.run.errors.substr(at + key.size())) * 1024;
    }
    return m;
}

void checkMemory(const char* name, const Measured& m, long fileBytes) {
    ASSERT_GT(m.peakBytes, 0) << TIME_PROGRAM << " gave no figure: " << m.run.errors;
    long bound = std::max(3 * fileBytes, MEMORY_FLOOR);
    std::printf("big input, %s: files %ld bytes, peak resident %ld kB (%.2f times the files), "
                "bound %ld kB\n",
                name, fileBytes, m.peakBytes / 1024,
                static_cast<double>(m.peakBytes) / static_cast<double>(fileBytes), bound / 1024);
    // The sanitizers' own memory would count, and so would Wine's.
#if !defined(__SANITIZE_ADDRESS__) && !defined(VT_UNDER_WINE)
    EXPECT_LE(m.peakBytes, bound) << name;
#endif
}

// The editor's own bound for many finds: 1.2 times the file and 16 bytes a
// line, with a little room for the C library's and the process's own.
void checkEditorMemory(const char* name, const Measured& m, long fileBytes, long lines) {
    ASSERT_GT(m.peakBytes, 0) << TIME_PROGRAM << " gave no figure: " << m.run.errors;
    const long bound = static_cast<long>(1.25 * static_cast<double>(fileBytes)) + 16 * lines;
    std::printf("big input, %s: file %ld bytes, %ld lines, peak resident %ld kB, bound %ld kB\n",
                name, fileBytes, lines, m.peakBytes / 1024, bound / 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VT_UNDER_WINE)
    EXPECT_LE(m.peakBytes, bound) << name;
#endif
}

class BigInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(TIME_PROGRAM)) << "install Debian's time package";
    }
    // vln on CONFIG.SYS with the update file, which must succeed quietly and
    // leave the expected file.
    Measured editConfig(const std::string& source, const std::string& update,
                        const std::string& expected) {
        writeFile(folder / "CONFIG.SYS", source);
        writeFile(folder / "config.upd", update);
        Measured m = measured(VLN_PROGRAM, {"CONFIG.SYS", "config.upd"}, folder);
        EXPECT_EQ(m.run.exitCode, 0);
        EXPECT_EQ(m.run.output, VLN_BANNER);
        EXPECT_TRUE(readFile(folder / "CONFIG.SYS") == expected);
        return m;
    }
    ScratchFolder folder;
};

TEST_F(BigInput, MillionLineSource) {
    const std::string source = driverLines(1000000, "\n");
    std::string expected = driverLines(1000000, "\r\n");
    const std::string changed = "DEVICE=C:\\DRIVERS\\DRV500000.SYS /X\r\n";
    expected.replace(expected.find(changed), changed.size(), "REM changed\r\n");
    const Measured m = editConfig(source, CHANGE_DRIVER_500000, expected);
    checkMemory("vln, 1,000,000-line source", m, static_cast<long>(source.size()));
}

// One line of 10,000,000 characters, and a file of nothing but CR bytes (a
// lone CR is an ordinary character, so that is one long line too): both are
// kept in pieces and written back unchanged.
TEST_F(BigInput, HugeLinesComeBackWhole) {
    const std::pair<const char*, std::string> cases[] = {
        {"vln, one line of 10,000,000 characters", std::string(10000000, 'x') + "\r\n"},
        {"vln, 10,000,000 CR bytes", std::string(10000000, '\r')},
    };
    writeFile(folder / "empty.upd", "");
    for (const auto& [name, bytes] : cases) {
        writeFile(folder / "big.txt", bytes);
        Measured m = measured(VLN_PROGRAM, {"big.txt", "empty.upd"}, folder);
        EXPECT_EQ(m.run.exitCode, 0) << name;
        EXPECT_EQ(m.run.output, VLN_BANNER) << name;
        EXPECT_TRUE(readFile(folder / "big.txt") == bytes) << name;
        checkMemory(name, m, static_cast<long>(bytes.size()));
    }
}

// 100,000 commands: every FS walks the list to its key, the first CS on a
// line changes it and every later one finds nothing to change.
TEST_F(BigInput, HundredThousandUpdateCommands) {
    std::string source, expected, update;
    for (int i = 0; i < 1000; i++) {
        source += "KEY" + std::to_string(i) + "=old\r\n";
        expected += "KEY" + std::to_string(i) + "=new\r\n";
    }
    for (int i = 0; i < 50000; i++) {
        update += "FS KEY" + std::to_string(i % 1000) + "=\nCS /old/new/\n";
    }
    writeFile(folder / "source.txt", source);
    writeFile(folder / "update.txt", update);
    Measured m = measured(VLN_PROGRAM, {",d", "source.txt", "update.txt"}, folder);
    EXPECT_EQ(m.run.exitCode, 1);
    EXPECT_NE(m.run.output.find("*  49000 commands were not executed.   *\n"), std::string::npos);
    EXPECT_EQ(readFile(folder / "source.txt"), expected);
    checkMemory("vln, 100,000 update commands", m,
                static_cast<long>(source.size() + update.size()));
}

// 30,000 finds, each with an edit, spread through a 1,000,000-line file: the
// update file is read in batches that keep the run near the memory of the
// file and its lines (read as one batch, it took 1.4 times the file).
TEST_F(BigInput, ThirtyThousandFindsWithEditsStayNearTheMemoryOfTheFile) {
    const int lines = 1000000;
    const int pairs = 30000;
    const std::string source = driverLines(lines, "\r\n");
    std::string expected = source;
    std::string update;
    std::size_t at = 0;
    for (int k = 0; k < pairs; k++) {
        const std::string key = "DRV" + std::to_string(k * (lines / pairs) + 7) + ".SYS";
        update += "FS " + key + "\nCS /X/Y/\n";
        at = expected.find(key + " /X\r\n", at);
        ASSERT_NE(at, std::string::npos) << key;
        expected[at + key.size() + 2] = 'Y';
    }
    const Measured m = editConfig(source, update, expected);
    checkEditorMemory("vln, 30,000 finds and edits", m, static_cast<long>(source.size()), lines);
}

// The bound of a whole run of the editor on one file: 1.2 times the file, 16
// bytes a line, and 2 MiB for the program itself.
void checkRunMemory(const std::string& name, const Measured& m, long fileBytes, long lines) {
    ASSERT_GT(m.peakBytes, 0) << TIME_PROGRAM << " gave no figure: " << m.run.errors;
    const long bound =
        static_cast<long>(1.2 * static_cast<double>(fileBytes)) + 16 * lines + (2L << 20);
    std::printf("big input, %s: file %ld bytes, %ld lines, peak resident %ld kB, bound %ld kB\n",
                name.c_str(), fileBytes, lines, m.peakBytes / 1024, bound / 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VT_UNDER_WINE)
    EXPECT_LE(m.peakBytes, bound) << name;
#endif
}

// A hundred thousand finds of every kind, each with an edit, spread through
// a million lines: the batches and what the finds keep of the edited lines
// hold the whole run within the file, its lines and the program.
TEST_F(BigInput, HundredThousandFindsOfEveryKindStayWithinTheFileAndItsLines) {
    const int lines = 1000000;
    const std::string source = driverLines(lines, "\r\n");
    std::string update, expected;
    expected.reserve(source.size() + (2u << 20));
    for (int i = 0; i < lines; i++) {
        const std::string n = std::to_string(i);
        const std::string line = "DEVICE=C:\\DRIVERS\\DRV" + n + ".SYS /X\r\n";
        switch (i % 10 == 7 ? i / 10 % 4 : -1) {
        case 0:
            update += "FS drv" + n + ".sys /x\nCS /X/Y/\n";
            expected += "DEVICE=C:\\DRIVERS\\DRV" + n + ".SYS /Y\r\n";
            break;
        case 1:
            update += "LL device=c:\\drivers\\drv" + n + ".\nLR REM " + n + "\n";
            expected += "REM " + n + "\r\n";
            break;
        case 2:
            update += "LL device=c:\\drivers\\drv" + n + ".\nLIA REM after " + n + "\n";
            expected += line + "REM after " + n + "\r\n";
            break;
        case 3:
            update += "FS DRV" + n + ".SYS\nLD\n";
            break;
        default:
            expected += line;
        }
    }
    const Measured m = editConfig(source, update, expected);
    checkRunMemory("vln, 100,000 finds of every kind and edits", m,
                   static_cast<long>(source.size()), lines);
}

// Replaces the first "from" at or after at with "to"; returns where it was.
std::size_t changeIn(std::string& text, const std::string& from, const std::string& to,
                     std::size_t at = 0) {
    at = text.find(from, at);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return at;
}

struct MemoryCase {
    std::string name;
    std::string source, update, expected;
    long lines;
};

// Ten commands of every kind on a 40-line file.
MemoryCase smallFileCase() {
    MemoryCase c{"vln, ten commands on 40 lines", "", "", "", 40};
    for (int i = 0; i < 40; i++) {
        c.source += "DEVICE=C:\\DRIVERS\\DRIVER" + std::to_string(i) + ".SYS /OPTION\r\n";
    }
    c.update = "LL device=c:\\drivers\\driver3.\nLR DEVICE=C:\\NEW3.SYS\n"
               "FS DRIVER17\nCS /OPTION/NEWOPTION/\nFS driver22.sys\nLIA REM added\n"
               "LL DEVICE=C:\\DRIVERS\\DRIVER30\nLD\nFS DRIVER39\nLIB REM before\n";
    c.expected = c.source;
    changeIn(c.expected, "DEVICE=C:\\DRIVERS\\DRIVER3.SYS /OPTION\r\n", "DEVICE=C:\\NEW3.SYS\r\n");
    changeIn(c.expected, "DRIVER17.SYS /OPTION", "DRIVER17.SYS /NEWOPTION");
    changeIn(c.expected, "DRIVER22.SYS /OPTION\r\n", "DRIVER22.SYS /OPTION\r\nREM added\r\n");
    changeIn(c.expected, "DEVICE=C:\\DRIVERS\\DRIVER30.SYS /OPTION\r\n", "");
    changeIn(c.expected, "DEVICE=C:\\DRIVERS\\DRIVER39.",
             "REM before\r\nDEVICE=C:\\DRIVERS\\DRIVER39.");
    return c;
}

// Five finds near the end of 1,000,000 lines, each with an edit: LL and LR,
// or FS and CS.
MemoryCase bigFileCase(bool byString) {
    const int lines = 1000000;
    MemoryCase c{byString ? "vln, five FS and CS near the end of 1,000,000 lines"
                          : "vln, five LL and LR near the end of 1,000,000 lines",
                 driverLines(lines, "\r\n"), "", "", lines};
    c.expected = c.source;
    std::size_t at = 0;
    for (int i = lines - 11; i < lines - 6; i++) {
        const std::string key = "DRV" + std::to_string(i) + ".SYS";
        if (byString) {
            c.update += "FS drv" + std::to_string(i) + ".sys /x\nCS /X/Y/\n";
            at = changeIn(c.expected, key + " /X\r\n", key + " /Y\r\n", at);
        } else {
            c.update += "LL device=c:\\drivers\\drv" + std::to_string(i) + ".\nLR REM " +
                        std::to_string(i) + "\n";
            at = changeIn(c.expected, "DEVICE=C:\\DRIVERS\\" + key + " /X\r\n",
                          "REM " + std::to_string(i) + "\r\n", at);
        }
    }
    return c;
}

// Five LL and LR near the end of 1,000,000 lines of 48 bytes, long enough
// lines for their nodes to lie on huge pages, whose last one is taken whole.
MemoryCase longLinesCase() {
    const int lines = 1000000;
    MemoryCase c{"vln, five LL and LR near the end of 1,000,000 lines of 48 bytes", "", "", "",
                 lines};
    c.source.reserve(48u * lines);
    for (int i = 0; i < lines; i++) {
        std::string line = "SET ITEM_" + std::to_string(i) + "=C:\\TOOLS\\BIN\\VALUE_";
        line += std::to_string(i);
        line.resize(46, ';');
        c.source += line;
        c.source += "\r\n";
    }
    c.expected = c.source;
    std::size_t at = 0;
    for (int i = lines - 11; i < lines - 6; i++) {
        const std::string key = "SET ITEM_" + std::to_string(i) + "=";
        c.update += "LL " + key + "\nLR " + key + "NEW\n";
        const std::size_t start = changeIn(c.expected, key, key + "NEW\r\n", at);
        const std::size_t end = c.expected.find("\r\n", start + key.size() + 5);
        c.expected.erase(start + key.size() + 5, end + 2 - (start + key.size() + 5));
        at = start;
    }
    return c;
}

// A file loaded and written back unchanged: 100,000 lines, and 5,000,000
// empty ones, where the 16 bytes of each line's node outweigh its text.
MemoryCase unchangedCase(const char* name, std::string source, long lines) {
    MemoryCase c{name, std::move(source), "", "", lines};
    c.expected = c.source;
    return c;
}

// Every run stays within the file, its lines and the program: small files
// and big ones, edited or not.
TEST_F(BigInput, RunsStayWithinTheFileItsLinesAndTheProgram) {
    std::string emptyLines;
    for (int i = 0; i < 5000000; i++) {
        emptyLines += "\r\n";
    }
    const MemoryCase cases[] = {
        smallFileCase(),
        bigFileCase(false),
        bigFileCase(true),
        longLinesCase(),
        unchangedCase("vln, 100,000 lines unchanged", driverLines(100000, "\r\n"), 100000),
        unchangedCase("vln, 5,000,000 empty lines unchanged", emptyLines, 5000000),
    };
    for (const MemoryCase& c : cases) {
        const Measured m = editConfig(c.source, c.update, c.expected);
        checkRunMemory(c.name, m, static_cast<long>(c.source.size()), c.lines);
    }
}

TEST_F(BigInput, FilesOfNothingButCtrlZAreEmpty) {
    const std::string ctrlZ(1000000, '\x1A');
    writeFile(folder / "z.txt", ctrlZ);
    writeFile(folder / "z.upd", ctrlZ);
    Measured m = measured(VLN_PROGRAM, {"z.txt", "z.upd"}, folder);
    EXPECT_EQ(m.run.exitCode, 13);
    EXPECT_EQ(m.run.output, VLN_BANNER + "Source file is empty.  Use COPY instead.\n");
    EXPECT_TRUE(readFile(folder / "z.txt") == ctrlZ);
    checkMemory("vln, 1,000,000 Ctrl-Z bytes", m, static_cast<long>(ctrlZ.size()));

    writeFile(folder / "log.txt", ctrlZ);
    m = measured(TSY_PROGRAM, {"z.upd", "log.txt"}, folder);
    EXPECT_EQ(m.run.exitCode, 1);
    EXPECT_EQ(m.run.output, TSY_BANNER + "Looking for updates...\nNo new updates found.\n");
    EXPECT_TRUE(readFile(folder / "log.txt") == ctrlZ);
    checkMemory("tsy, Ctrl-Z control file and log", m, 2 * static_cast<long>(ctrlZ.size()));
}

// No interpreter can be started (PATH names an empty folder), so each entry
// is only announced and logged; the second run finds them all logged.
TEST_F(BigInput, HundredThousandControlEntries) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows always has cmd.exe in its system folder, so each of the "
                        "100,000 entries would start one";
    }
    std::filesystem::create_directory(folder / "nothing");
    EnvironmentChanges noShell = {{"COMSPEC", std::nullopt}, {"PATH", folder / "nothing"}};
    std::string control, log,
        output =
            TSY_BANNER + "log.txt not found.  It will be created.\n" + "Looking for updates...\n";
    for (int i = 0; i < 100000; i++) {
        std::string entry = "call \\\\SERVER\\UPDATES\\U" + std::to_string(i) + ".CMD";
        control += entry + "\r\n";
        log += entry + "\r\n";
        output += "Applying " + entry + "\nCould not execute " + entry + "\n";
    }
    writeFile(folder / "control.txt", control);
    Measured first = measured(TSY_PROGRAM, {"control.txt", "log.txt"}, folder, noShell);
    EXPECT_EQ(first.run.exitCode, 0);
    EXPECT_TRUE(first.run.output == output + "Updates complete.\n");
    EXPECT_TRUE(readFile(folder / "log.txt") == log);
    checkMemory("tsy, 100,000 new entries", first, static_cast<long>(control.size() + log.size()));

    Measured again = measured(TSY_PROGRAM, {"control.txt", "log.txt"}, folder, noShell);
    EXPECT_EQ(again.run.exitCode, 1);
    EXPECT_EQ(again.run.output, TSY_BANNER + "Looking for updates...\nNo new updates found.\n");
    EXPECT_TRUE(readFile(folder / "log.txt") == log);
    checkMemory("tsy, 100,000 entries all logged", again,
                static_cast<long>(control.size() + log.size()));
}

// Control lines of nothing but CR bytes are entries of 2047 CRs each, all
// the same entry, run and logged once, and then the shorter rest.
TEST_F(BigInput, ControlFileOfNothingButCr) {
    std::filesystem::create_directory(folder / "nothing");
    EnvironmentChanges noShell = {{"COMSPEC", std::nullopt}, {"PATH", folder / "nothing"}};
    const std::string crs(100000, '\r');
    writeFile(folder / "control.txt", crs);
    Measured m = measured(TSY_PROGRAM, {"control.txt", "log.txt"}, folder, noShell);
    EXPECT_EQ(m.run.exitCode, 0);
    const std::string log =
        std::string(2047, '\r') + "\r\n" + std::string(100000 % 2047, '\r') + "\r\n";
    EXPECT_TRUE(readFile(folder / "log.txt") == log);
    checkMemory("tsy, control file of 100,000 CR bytes", m,
                static_cast<long>(crs.size() + log.size()));
}

} // namespace
