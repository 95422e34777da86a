// How long a start of tsy takes when every control entry is logged already,
// the case of every login on every machine, beside awk doing the same
// lookups (the log's lines into a hash table, each control line looked up,
// letters folded). Both programs are started the same way, through the
// shell, so the ratio compares like with like; the in-process figure shows
// tsy's own share without the start of a process.
//
// Then a first run: 2,000 new entries of `true` and no log, so that each
// entry starts a shell and is recorded and synced as soon as it has run,
// beside a shell loop that starts the same shells and records nothing.
#include "console_capture.h"
#include "process.h"
#include "test_files.h"
#include "tsy_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Seconds per run of each benchmark, by kind and number of entries, for the
// ratio table printed at the end.
std::map<std::string, std::map<long, double>> secondsPerRun;

// A control file of typical entries (equal length, a shared prefix) and a
// log that holds all of them.
struct SteadyState {
    ScratchFolder folder;
    std::string control = folder / "control.txt";
    std::string log = folder / "log.txt";

    explicit SteadyState(long entries) {
        std::string text;
        char line[64];
        for (long i = 0; i < entries; i++) {
            std::snprintf(line, sizeof line, "call \\\\SERVER\\UPDATES\\U%06ld.CMD\r\n", i);
            text += line;
        }
        writeFile(control, text);
        writeFile(log, text);
    }
};

void runThroughShell(const std::string& command) {
    Environment environment = processEnvironment();
    environment.comspec = nullptr;
    if (!runInterpreter(command + "\n", environment).failure.ok()) {
        throw std::runtime_error("cannot start the shell");
    }
}

template <typename Run> void measure(benchmark::State& state, const char* kind, Run run) {
    SteadyState files(state.range(0));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        run(files);
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    secondsPerRun[kind][state.range(0)] = spent.count() / static_cast<double>(state.iterations());
}

void tsyInProcess(benchmark::State& state) {
    measure(state, "tsy in-process", [&state](SteadyState& files) {
        Host host;
        std::string output;
        captureOutput(host.console, output);
        std::vector<const char*> args = {files.control.c_str(), files.log.c_str()};
        if (runTsy(host, SYSTEM_PROCESS_CALLS, args) != ExitCode::NoNewUpdates) {
            state.SkipWithError("tsy found something new to run");
        }
    });
}

void tsyProgram(benchmark::State& state) {
    measure(state, "tsy", [](SteadyState& files) {
        runThroughShell(std::string("'") + TSY_PROGRAM + "' '" + files.control + "' '" + files.log +
                        "' > /dev/null");
    });
}

void awkLookups(benchmark::State& state) {
    measure(state, "awk", [](SteadyState& files) {
        runThroughShell("LC_ALL=C awk 'NR == FNR { seen[tolower($0)]; next } "
                        "!(tolower($0) in seen) { print }' '" +
                        files.log + "' '" + files.control + "' > /dev/null");
    });
}

const long FIRST_RUN_ENTRIES = 2000;

// A control file of new entries that do nothing, and no log.
struct FirstRun {
    ScratchFolder folder;
    std::string control = folder / "control.txt";
    std::string log = folder / "log.txt";

    FirstRun() {
        std::string text;
        for (long i = 0; i < FIRST_RUN_ENTRIES; i++) {
            text += "true " + std::to_string(i) + "\n";
        }
        writeFile(control, text);
    }
};

template <typename Run> void measureFirstRun(benchmark::State& state, const char* kind, Run run) {
    FirstRun files;
    double spent = 0;
    for (auto _ : state) {
        std::remove(files.log.c_str());
        auto start = std::chrono::steady_clock::now();
        run(files);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    secondsPerRun[kind][FIRST_RUN_ENTRIES] = spent / static_cast<double>(state.iterations());
}

void tsyFirstRun(benchmark::State& state) {
    measureFirstRun(state, "tsy first run", [](FirstRun& files) {
        runThroughShell(std::string("'") + TSY_PROGRAM + "' '" + files.control + "' '" + files.log +
                        "' > /dev/null");
    });
}

void shellLoopFirstRun(benchmark::State& state) {
    measureFirstRun(state, "shell loop", [](FirstRun& files) {
        runThroughShell("while read l; do sh -c \"$l\"; done < '" + files.control + "'");
    });
}

void printRatios() {
    std::printf("\n%8s %14s %10s %10s %9s\n", "entries", "in-process s", "tsy s", "awk s",
                "tsy/awk");
    for (const auto& [entries, awk] : secondsPerRun["awk"]) {
        double tsy = secondsPerRun["tsy"][entries];
        std::printf("%8ld %14.4f %10.4f %10.4f %9.2f\n", entries,
                    secondsPerRun["tsy in-process"][entries], tsy, awk, tsy / awk);
    }
    double first = secondsPerRun["tsy first run"][FIRST_RUN_ENTRIES];
    double loop = secondsPerRun["shell loop"][FIRST_RUN_ENTRIES];
    if (loop > 0) {
        std::printf("\nfirst run of %ld new entries: tsy %.3f s, shell loop %.3f s, "
                    "tsy/loop %.2f\n",
                    FIRST_RUN_ENTRIES, first, loop, first / loop);
    }
}

} // namespace

BENCHMARK(tsyInProcess)->Arg(32767)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(tsyProgram)->Arg(32767)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(awkLookups)->Arg(32767)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(tsyFirstRun)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(shellLoopFirstRun)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
