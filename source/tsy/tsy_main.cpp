// tsy: an update runner that runs each entry of a central control file once
// on each machine and keeps a local log of what it ran.
#include "run/program_args.h"
#include "run/program_start.h"
#include "tsy_run.h"

int main(int argc, char** argv) {
    prepareProcess();
    Host host;
    ProgramArguments kept;
    endProcess(
        static_cast<int>(runTsy(host, SYSTEM_PROCESS_CALLS, programArguments(argc, argv, kept))));
}
