// vln on a 1,000,000-line, 48 MB file: ten update commands whose finds all
// hit near the end, against sed -i with two substitutions on the same file.
//
// vlnNoCommands runs vln with an empty update file, to show what loading
// and the safe write (which syncs the new file to disk) cost by themselves.
// Each iteration starts from a fresh copy of the generated file (copied with
// the clock stopped) and runs the program as a child process, so the figures
// are wall-clock times of whole runs: load, commands, safe write.
#include "quiet_child.h"
#include "test_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LINES = 1'000'000;
constexpr std::size_t VISIBLE = 46; // and CR LF: 48 bytes a line

struct Workspace {
    ScratchFolder folder;
    std::string original = folder / "original.sys";
    std::string work = folder / "config.sys";
    std::string update = folder / "update.upd";
    std::string empty = folder / "empty.upd";

    Workspace() {
        writeSource();
        writeFile(empty, "");
        writeFile(update, "LL set item_0999990=\r\n"
                          "LR SET ITEM_0999990=C:\\NEW\r\n"
                          "FS value_0999991\r\n"
                          "CS /VALUE/CHANGED/\r\n"
                          "FS Value_0999992;\r\n"
                          "LIA SET ADDED=1\r\n"
                          "LL SET ITEM_0999993=\r\n"
                          "LD\r\n"
                          "FS 0999994=C:\r\n"
                          "LIB SET INSERTED=1\r\n");
    }

    void writeSource() {
        std::string bytes;
        bytes.reserve(LINES * (VISIBLE + 2));
        char line[64];
        for (int i = 0; i < LINES; i++) {
            std::snprintf(line, sizeof line, "SET ITEM_%07d=C:\\TOOLS\\BIN\\VALUE_%07d", i, i);
            std::string text(line);
            text.resize(VISIBLE, ';');
            bytes += text + "\r\n";
        }
        writeFile(original, bytes);
    }
    // The copy is written out before the clock starts, so that the run's own
    // sync does not wait for it: a configuration file has long been on disk.
    void freshCopy() {
        std::filesystem::copy_file(original, work,
                                   std::filesystem::copy_options::overwrite_existing);
        const int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
    }
};

Workspace& workspace() {
    static Workspace shared;
    return shared;
}

// Processor time (user and system) of all children that ended so far.
double childSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& args) {
    Workspace& space = workspace();
    const double startCpu = childSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        space.freshCopy();
        state.ResumeTiming();
        if (runQuietly(args).code != 0) {
            state.SkipWithError("the program did not end with exit code 0");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LINES * (VISIBLE + 2));
    state.counters["child_cpu_ms"] =
        1000 * (childSeconds() - startCpu) / static_cast<double>(state.iterations());
}

void vlnTenCommands(benchmark::State& state) {
    timeRuns(state, {VLN_PROGRAM, workspace().work, workspace().update});
}

// The same run without commands: loading and the safe write alone.
void vlnNoCommands(benchmark::State& state) {
    timeRuns(state, {VLN_PROGRAM, workspace().work, workspace().empty});
}

void sedTwoSubstitutions(benchmark::State& state) {
    timeRuns(state, {"sed", "-i", "-e", "s/VALUE_0999990/NEW/", "-e", "s/VALUE_0999991/CHANGED/",
                     workspace().work});
}

BENCHMARK(vlnTenCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(vlnNoCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(sedTwoSubstitutions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
