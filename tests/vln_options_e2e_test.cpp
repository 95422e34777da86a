// End-to-end runs of the built vln with the letter q (a quiet run).
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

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

} // namespace
