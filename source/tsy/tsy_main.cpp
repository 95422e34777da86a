// tsy: an update runner that runs each entry of a central control file once
// on each machine and keeps a local log of what it ran.
#include "tsy_run.h"

int main(int argc, char** argv) {
    Host host;
    return static_cast<int>(runTsy(host, std::span<const char* const>(argv + 1, argc - 1)));
}
