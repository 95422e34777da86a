// The two passes that look for a batch of FS arguments in a loaded file,
// measured in the process on a 1,000,000-line, 48 MB file: the automaton and
// the block search, for 1 to 64 arguments that match near the end (or, with
// the folded rows, whose letters are of the other case). The automaton costs
// about the same for any number of arguments, the block search grows with
// each; where the two meet is the most the editor gives the block search.
//
//   cmake --build build --target find_pass_benchmark && build/benchmarks/find_pass_benchmark
#include "memory_file.h"
#include "needle_pass.h"
#include "text/line_file.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LoadedFile {
    std::string bytes;
    Host host;
    LineList list;
    std::unique_ptr<TextReader> reader = std::make_unique<TextReader>();
    LoadedFile() {
        char line[64];
        for (int i = 0; i < 1'000'000; i++) {
            std::snprintf(line, sizeof line, "SET ITEM_%07d=C:\\TOOLS\\BIN\\VALUE_%07d", i, i);
            std::string text(line);
            text.resize(46, ';');
            bytes += text + "\r\n";
        }
        const int fd = memoryFile(bytes);
        startReader(*reader, host.files, fd);
        loadLines(host, list, *reader, false);
        close(fd);
    }
};

LoadedFile& loaded() {
    static LoadedFile file;
    return file;
}

// Arguments step apart in the numbers they end in: 13 apart, or 1 apart (the
// numbers of lines that follow each other, as the five finds of an update
// near a file's end).
void findArguments(benchmark::State& state, FindPass pass, bool fold, int apart = 13) {
    LoadedFile& file = loaded();
    std::vector<std::string> texts;
    for (int i = 0; i < state.range(0); i++) {
        texts.push_back("VALUE_0" + std::to_string(999000 + i * apart) + ";");
    }
    std::vector<FindRequest> requests;
    for (const std::string& text : texts) {
        requests.push_back(FindRequest{text, FindKind::Anywhere});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(firstMatches(file.list, requests, fold, pass));
    }
    state.SetBytesProcessed(static_cast<long>(state.iterations() * file.bytes.size()));
}

void automaton(benchmark::State& state) {
    findArguments(state, FindPass::Automaton, false);
}
void block(benchmark::State& state) {
    findArguments(state, FindPass::Block, false);
}
void automatonFolded(benchmark::State& state) {
    findArguments(state, FindPass::Automaton, true);
}
void blockFolded(benchmark::State& state) {
    findArguments(state, FindPass::Block, true);
}
void blockNeighbours(benchmark::State& state) {
    findArguments(state, FindPass::Block, false, 1);
}

BENCHMARK(automaton)->Unit(benchmark::kMillisecond)->RangeMultiplier(2)->Range(1, 64);
BENCHMARK(block)->Unit(benchmark::kMillisecond)->RangeMultiplier(2)->Range(1, 64);
BENCHMARK(automatonFolded)->Unit(benchmark::kMillisecond)->Arg(5)->Arg(16);
BENCHMARK(blockFolded)->Unit(benchmark::kMillisecond)->Arg(5)->Arg(16);
BENCHMARK(blockNeighbours)->Unit(benchmark::kMillisecond)->Arg(5);

} // namespace

BENCHMARK_MAIN();
