// End-to-end runs of the built vln with the letter q (a quiet run).
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace {

const char SOURCE[] = "Port 22\r\n#PermitRootLogin yes\r\nX11Forwarding yes\r\n";

// A quiet run prints nothing when every line is carried out, whether or not
// anything changed, nor when a line is not (exit 1); a run that fails prints
// its failure alone, and a wrong command line its usage text alone.
TEST(VlnQuiet, PrintsOnlyFailures) {
    const struct {
        std::vector<std::string> args;
        const char* update;
        int exitCode;
        std::string output;
        std::string file; // config.txt afterwards
    } cases[] = {
        {{",q", "config.txt", "fix.upd"}, "REM nothing to change\n", 0, "", SOURCE},
        {{",Q", "config.txt", "fix.upd"},
         "LL #Permit\nLR PermitRootLogin no\n",
         0,
         "",
         "Port 22\r\nPermitRootLogin no\r\nX11Forwarding yes\r\n"},
        {{",uq", "config.txt", "fix.upd"},
         "LL Port\nLD\nLL Missing\nLD\nXX\n",
         1,
         "",
         "#PermitRootLogin yes\nX11Forwarding yes\n"},
        {{",q", "config.txt", "missing.upd"},
         "",
         14,
         "\n\nFile <missing.upd> not found.\n",
         SOURCE},
        {{",q", "config.txt"}, "", 16, "", SOURCE},
        {{",qz", "config.txt", "fix.upd"}, "", 0, "Unknown option z - ignored\n", SOURCE},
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
    }
}

} // namespace
