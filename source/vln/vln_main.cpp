// vln: a line editor for configuration files, driven by a file of update
// commands.
#include "run/program_args.h"
#include "run/program_start.h"
#include "vln_run.h"

int main(int argc, char** argv) {
    prepareProcess();
    Host host;
    ProgramArguments kept;
    endProcess(static_cast<int>(runVln(host, programArguments(argc, argv, kept))));
}
