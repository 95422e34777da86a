// The programs as they ship: the manual pages render cleanly, `cmake --install`
// puts everything in its place, and the Debian package that dpkg-buildpackage
// builds holds the programs, their pages and documents, runs from wherever it
// is unpacked, and passes lintian.
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks what a user gets rather than the build tree alone: pages as groff renders them, a `cmake
// --install` into a scratch prefix, and a .deb that cpack builds afresh for each test that needs
// one. The table in manualPages() drives the page, install and package content tests, and
// installed names are derived from its page names. Outside tools run through runProgram, and small
// parsers turn their text into sets, so that a comparison fails on a surplus item as well as on an
// absent one. Helpers that return a value record failures with EXPECT and carry on; the tests stop
// with ASSERT where later steps would have nothing to work on.
const std::string MAN_FOLDER = std::string(SOURCE_FOLDER) + "/man";
// Starts with a slash and leaves out the root, so that it can follow an install prefix, "./usr" in
// a package listing, or the "/usr" of an unpacked package.
const std::string DOC_FOLDER = "/share/doc/vorlane-tessary";

struct ManualPage {
    std::string name;          // file name in man/; installed compressed, with ".gz"
    std::string program;       // the program it describes
    std::set<int> optionCodes; // exit codes of options, which the notes do not list
};

std::vector<ManualPage> manualPages() {
    return {{"vln.1", VLN_PROGRAM, {}}, {"tsy.1", TSY_PROGRAM, {3}}};
}

// Blank lines inside the text are kept, but a final line end adds no empty line after it. A
// carriage return stays on its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The exit codes a page lists under EXIT STATUS, as rendered in plain text.
std::set<int> documentedExitCodes(const std::string& rendered) {
    std::set<int> codes;
    bool inSection = false;
    for (const std::string& line : linesOf(rendered)) {
        // Headings start in column 0, so each one switches the section on or off; blank lines
        // leave it as it is.
        if (!line.empty() && line[0] != ' ') {
            inSection = line == "EXIT STATUS";
        } else if (inSection && line.size() > 8 && line.compare(0, 7, "       ") == 0 &&
                   std::isdigit(static_cast<unsigned char>(line[7]))) {
            codes.insert(std::stoi(line.substr(7)));
        }
    }
    return codes;
}

// The exit codes a program's notes screen lists (" 12 - Could not ...").
std::set<int> notesExitCodes(const std::string& notes) {
    std::set<int> codes;
    for (const std::string& line : linesOf(notes)) {
        // The number is right-aligned in columns 0 to 2, so its last digit is in column 2 for " 12
        // - " and "  1 - " alike. The size test comes first because compare throws when its start
        // lies past the end of the line.
        if (line.size() > 5 && line.compare(3, 3, " - ") == 0 &&
            std::isdigit(static_cast<unsigned char>(line[2]))) {
            // stoi skips the leading spaces: " 12" gives 12.
            codes.insert(std::stoi(line.substr(0, 3)));
        }
    }
    return codes;
}

// The set puts the names in order, so vln and tsy come out as "tsy vln" whatever the order of the
// table, to match a listFolder result.
std::string joined(const std::set<std::string>& names) {
    std::string all;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : " ") + name;
    }
    return all;
}

// An installed page as it reads after gzip -d.
std::string uncompressed(const std::string& name) {
    // The name comes without ".gz" and must be absolute, as gzip runs in "/". With -c the text
    // goes to standard output and the compressed file stays in place.
    ProgramResult unzip = runProgram(GZIP_PROGRAM, {"-dc", name + ".gz"}, "/");
    EXPECT_EQ(unzip.exitCode, 0) << name << ".gz: " << unzip.errors;
    return unzip.output;
}

bool isExecutableFile(const std::string& name) {
    struct stat info {};
    // Follows symbolic links and looks at the owner's execute bit only.
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// Why the Debian package cannot be built here, or "" when it can: the
// tools of dpkg-buildpackage and the build dependencies in debian/control.
std::string packageToolsMissing() {
    if (DPKG_BUILDPACKAGE_PROGRAM == std::string_view("DPKG_BUILDPACKAGE_PROGRAM-NOTFOUND")) {
        return "dpkg-buildpackage (dpkg-dev) is needed to build the package";
    }
    ProgramResult depends = runProgram(DPKG_CHECKBUILDDEPS_PROGRAM, {}, SOURCE_FOLDER);
    return depends.exitCode == 0
               ? ""
               : "the package's build dependencies are missing: " + depends.errors;
}

// Builds the Debian package of this source tree as `make package` does, with
// its .deb in folder/out; its path, or "" when the build failed.
std::string buildPackage(const ScratchFolder& folder) {
    std::string script = std::string(SOURCE_FOLDER) + "/packaging/build-package";
    ProgramResult pack = runProgram(script, {folder / "out"}, SOURCE_FOLDER, {{"JOBS", "2"}});
    EXPECT_EQ(pack.exitCode, 0) << pack.output << pack.errors;
    std::string prefix = "vorlane-tessary_" + std::string(PROJECT_VERSION) + "_";
    std::istringstream names(listFolder(folder / "out"));
    for (std::string name; names >> name;) {
        if (name.starts_with(prefix) && name.ends_with(".deb")) {
            return folder / ("out/" + name);
        }
    }
    return "";
}

// The package's files as `dpkg-deb -c` lists them ("./usr/bin/vln"), each
// checked to belong to root.
std::set<std::string> packageContents(const std::string& listing) {
    std::set<std::string> paths;
    for (const std::string& line : linesOf(listing)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        // Fields are split at white space, so a path ends at its first space and a symbolic link's
        // " -> target" is dropped.
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        paths.insert(path);
    }
    return paths;
}

} // namespace

TEST(ManualPages, RenderWithoutWarningAndDocumentEveryExitCode) {
    ScratchFolder scratch;
    for (const ManualPage& page : manualPages()) {
        SCOPED_TRACE(page.name);
        std::string source = MAN_FOLDER + "/" + page.name;
        ProgramResult strict =
            runProgram(GROFF_PROGRAM, {"-man", "-Tutf8", "-ww", source}, scratch.path);
        ASSERT_EQ(strict.exitCode, 0) << "groff is needed to check the manual pages";
        EXPECT_EQ(strict.errors, "");
        EXPECT_NE(strict.output, "");

        ProgramResult plain =
            runProgram(GROFF_PROGRAM, {"-man", "-Tutf8", "-P-cbou", source}, scratch.path);
        std::set<std::string> headings;
        for (const std::string& line : linesOf(plain.output)) {
            if (!line.empty() && line[0] != ' ') {
                headings.insert(line);
            }
        }
        for (const char* heading :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT",
              "FILE SAFETY", "EXAMPLES", "SEE ALSO"}) {
            EXPECT_TRUE(headings.count(heading)) << "no section " << heading;
        }

        // Every code the program's own notes list, the usage code 16, and
        // the codes of its options.
        ProgramResult notes = runProgram(page.program, {",i"}, scratch.path);
        ASSERT_EQ(notes.exitCode, 2);
        std::set<int> expected = notesExitCodes(notes.output);
        expected.insert(16);
        expected.insert(page.optionCodes.begin(), page.optionCodes.end());
        EXPECT_GE(expected.size(), 8u);
        EXPECT_EQ(documentedExitCodes(plain.output), expected);
    }
}

TEST(Install, PutsProgramsInBinAndPagesInMan1) {
    ScratchFolder scratch;
    std::string prefix = scratch / "prefix";
    ProgramResult install =
        runProgram(CMAKE_PROGRAM, {"--install", BUILD_FOLDER, "--prefix", prefix}, scratch.path);
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;

    std::set<std::string> programs;
    std::set<std::string> pages;
    for (const ManualPage& page : manualPages()) {
        std::string program = page.name.substr(0, page.name.size() - 2);
        programs.insert(program);
        pages.insert(page.name + ".gz");
        EXPECT_TRUE(isExecutableFile(prefix + "/bin/" + program)) << program;
        EXPECT_EQ(uncompressed(prefix + "/share/man/man1/" + page.name),
                  readFile(MAN_FOLDER + "/" + page.name));
        // The installed program is the built one: without arguments it shows its usage.
        EXPECT_EQ(runProgram(prefix + "/bin/" + program, {}, scratch.path).exitCode, 16);
    }
    EXPECT_EQ(listFolder(prefix), "bin share");
    EXPECT_EQ(listFolder(prefix + "/bin"), joined(programs));
    EXPECT_EQ(listFolder(prefix + "/share"), "doc man");
    EXPECT_EQ(listFolder(prefix + DOC_FOLDER), "README.md changelog.gz copyright docs examples");
    EXPECT_EQ(listFolder(prefix + DOC_FOLDER + "/examples"), listFolder(EXAMPLES_FOLDER));
    EXPECT_EQ(readFile(prefix + DOC_FOLDER + "/README.md"),
              readFile(std::string(SOURCE_FOLDER) + "/README.md"));
    EXPECT_EQ(listFolder(prefix + "/share/man"), "man1");
    EXPECT_EQ(listFolder(prefix + "/share/man/man1"), joined(pages));
}

// The package's path for a file in the documents folder, as the source
// tree names it: debhelper compresses the larger ones.
std::string withoutCompression(const std::string& path) {
    bool inDocuments = path.starts_with("./usr" + DOC_FOLDER + "/");
    return inDocuments && path.ends_with(".gz") && !path.ends_with("/changelog.gz")
               ? path.substr(0, path.size() - 3)
               : path;
}

// The files of a source folder as the package holds them under its
// documents folder ("./usr/share/doc/vorlane-tessary/examples/config.sys").
void addDocuments(std::set<std::string>& paths, const std::string& folder) {
    paths.insert("./usr" + DOC_FOLDER + "/" + folder + "/");
    std::istringstream names(listFolder(std::string(SOURCE_FOLDER) + "/" + folder));
    for (std::string name; names >> name;) {
        paths.insert("./usr" + DOC_FOLDER + "/" + folder + "/" + name);
    }
}

TEST(DebianPackage, HoldsTheProgramsPagesAndDocumentsWhichWorkUnpacked) {
    std::string missing = packageToolsMissing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    ScratchFolder scratch;
    std::string deb = buildPackage(scratch);
    ASSERT_NE(deb, "");
    ProgramResult fields =
        runProgram(DPKG_DEB_PROGRAM, {"-f", deb, "Package", "Version"}, scratch.path);
    EXPECT_EQ(fields.output,
              "Package: vorlane-tessary\nVersion: " + std::string(PROJECT_VERSION) + "\n");
    std::set<std::string> expected = {"./",
                                      "./usr/",
                                      "./usr/bin/",
                                      "./usr/share/",
                                      "./usr/share/doc/",
                                      "./usr" + DOC_FOLDER + "/",
                                      "./usr" + DOC_FOLDER + "/copyright",
                                      "./usr" + DOC_FOLDER + "/changelog.gz",
                                      "./usr" + DOC_FOLDER + "/README.md",
                                      "./usr/share/lintian/",
                                      "./usr/share/lintian/overrides/",
                                      "./usr/share/lintian/overrides/vorlane-tessary",
                                      "./usr/share/man/",
                                      "./usr/share/man/man1/"};
    addDocuments(expected, "docs");
    addDocuments(expected, "examples");
    for (const ManualPage& page : manualPages()) {
        expected.insert("./usr/bin/" + page.name.substr(0, page.name.size() - 2));
        expected.insert("./usr/share/man/man1/" + page.name + ".gz");
    }
    ProgramResult contents = runProgram(DPKG_DEB_PROGRAM, {"-c", deb}, scratch.path);
    std::set<std::string> held;
    for (const std::string& path : packageContents(contents.output)) {
        held.insert(withoutCompression(path));
    }
    EXPECT_EQ(held, expected);

    std::string root = scratch / "root";
    ASSERT_EQ(runProgram(DPKG_PROGRAM, {"-x", deb, root}, scratch.path).exitCode, 0);
    for (const ManualPage& page : manualPages()) {
        EXPECT_EQ(uncompressed(root + "/usr/share/man/man1/" + page.name),
                  readFile(MAN_FOLDER + "/" + page.name));
    }
    // The licence in the machine-readable copyright format, and a changelog
    // whose latest entry is this version.
    std::string copyright = readFile(root + "/usr" + DOC_FOLDER + "/copyright");
    EXPECT_EQ(copyright, readFile(std::string(SOURCE_FOLDER) + "/debian/copyright"));
    EXPECT_TRUE(copyright.starts_with("Format: "));
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted"), std::string::npos);
    std::string changelog = uncompressed(root + "/usr" + DOC_FOLDER + "/changelog");
    EXPECT_TRUE(changelog.starts_with("vorlane-tessary (" + std::string(PROJECT_VERSION) + ") "))
        << changelog;

    // vln edits the installed example into its shipped result.
    ScratchFolder work;
    std::string examples = root + "/usr" + DOC_FOLDER + "/examples";
    writeFile(work / "config.sys", readFile(examples + "/config.sys"));
    writeFile(work / "config.upd", readFile(examples + "/config.upd"));
    ProgramResult edit = runProgram(root + "/usr/bin/vln", {"config.sys", "config.upd"}, work.path);
    EXPECT_EQ(edit.exitCode, 0) << edit.output;
    EXPECT_EQ(readFile(work / "config.sys"), readFile(examples + "/config.sys.expected"));

    // tsy runs a new entry once and logs it.
    writeFile(work / "control.txt", "echo ran >> ran.txt\r\n");
    EnvironmentChanges noComspec = {{"COMSPEC", std::nullopt}};
    std::string tsy = root + "/usr/bin/tsy";
    ProgramResult first = runProgram(tsy, {"control.txt", "log.txt"}, work.path, noComspec);
    ProgramResult second = runProgram(tsy, {"control.txt", "log.txt"}, work.path, noComspec);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_EQ(readFile(work / "ran.txt"), "ran\n");
    EXPECT_EQ(readFile(work / "log.txt"), "echo ran >> ran.txt\r\n");
}

// lintian checks the package against Debian policy, pedantic notes
// included: it prints nothing but what debian/*.lintian-overrides explains.
TEST(DebianPackage, LintianFindsNothingButTheOverriddenTags) {
    if (LINTIAN_PROGRAM == std::string_view("LINTIAN_PROGRAM-NOTFOUND")) {
        GTEST_SKIP() << "lintian is not installed, so the package is not checked against policy";
    }
    std::string missing = packageToolsMissing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    ScratchFolder scratch;
    std::string deb = buildPackage(scratch);
    ASSERT_NE(deb, "");
    ProgramResult lint = runProgram(LINTIAN_PROGRAM, {"--pedantic", "-I", deb}, scratch.path);
    EXPECT_EQ(lint.exitCode, 0) << lint.output << lint.errors;
    EXPECT_EQ(lint.output, "");
}
