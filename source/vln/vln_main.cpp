// vln: a line editor for configuration files, driven by a file of update
// commands.
#include "vln_run.h"

int main(int argc, char** argv) {
    Host host;
    return static_cast<int>(runVln(host, std::span<const char* const>(argv + 1, argc - 1)));
}
