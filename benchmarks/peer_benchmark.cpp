// Each workload of both programs against a standard tool doing the same job,
// in one run: every iteration runs ours and the peer once each, interleaved,
// as child processes, on fresh copies of the files (copied with the clock
// stopped). The counters give both mean wall-clock times and their ratio;
// the memory rows give peak resident memory (as /usr/bin/time reports it)
// against the file's size. Before
// timing, each row checks once that ours and the peer wrote the same bytes.
//
//   cmake --build build --target peer_benchmark && build/benchmarks/peer_benchmark
//
// The files lie in the system's temporary folder (TMPDIR); vln and tsy sync
// what they write, the peers do not.
#include "quiet_child.h"
#include "test_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>


namespace {

using Args = std::vector<std::string>;

// One workload: the files it starts from, copied fresh before each run, and
// the two command lines.
struct Row {
    std::vector<std::pair<std::string, std::string>> fresh; // from, to
    Args ours;
    Args peer;
    std::string compared; // the file both write, checked once; "" for none
};

void freshCopies(const Row& row) {
    for (const auto& [from, to] : row.fresh) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
}

bool sameOutputs(const Row& row) {
    if (row.compared.empty()) {
        return true;
    }
    freshCopies(row);
    runQuietly(row.ours);
    const std::string ours = readFile(row.compared);
    freshCopies(row);
    runQuietly(row.peer);
    return readFile(row.compared) == ours;
}

void timeRow(benchmark::State& state, const Row& row) {
    if (!sameOutputs(row)) {
        state.SkipWithError("ours and the peer wrote different bytes");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        freshCopies(row);
        const ChildRun a = runQuietly(row.ours);
        freshCopies(row);
        const ChildRun b = runQuietly(row.peer);
        ours += a.seconds;
        peer += b.seconds;
        state.SetIterationTime(a.seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["peer_ms"] = 1000 * peer / n;
    state.counters["ratio"] = ours / peer;
}

// Peak memory as /usr/bin/time reports it: a spawned child's own count would
// start from the parent's.
double peakBytes(const Args& args, const std::string& report) {
    Args timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), args.begin(), args.end());
    runQuietly(timed);
    return 1024.0 * std::stod(readFile(report));
}

void memoryRow(benchmark::State& state, const Row& row, double fileBytes, double lines,
               const std::string& report) {
    double ours = 0, peer = 0;
    for (auto _ : state) {
        freshCopies(row);
        ours = peakBytes(row.ours, report);
        freshCopies(row);
        peer = peakBytes(row.peer, report);
        state.SetIterationTime(1);
    }
    state.counters["ours_MiB"] = ours / (1 << 20);
    state.counters["peer_MiB"] = peer / (1 << 20);
    state.counters["ours_x_file"] = ours / fileBytes;
    state.counters["peer_x_file"] = peer / fileBytes;
    // The target: at most 1.2 times the file and 16 bytes a line.
    state.counters["ours_x_target"] = ours / (1.2 * fileBytes + 16 * lines);
}

struct Files {
    ScratchFolder folder;
    std::string big = folder / "big.sys";
    std::string bigWork = folder / "work.sys";
    std::string five = folder / "five.upd";
    std::string spread = folder / "spread.upd";
    std::string spreadKeys = folder / "spread.keys";
    std::string small = folder / "small.sys";
    std::string smallWork = folder / "config.sys";
    std::string smallUpdate = folder / "small.upd";
    std::string tiny = folder / "tiny.sys";
    std::string tinyWork = folder / "tiny_work.sys";
    std::string control200 = folder / "control200.txt";
    std::string log200 = folder / "log200.txt";
    std::string control32k = folder / "control32k.txt";
    std::string log32k = folder / "log32k.txt";
    std::string empty = folder / "empty.upd";
    Files();
};

// 1,000,000 lines of 46 characters and CR LF: 48 MB.
std::string bigSource() {
    std::string bytes;
    char line[64];
    for (int i = 0; i < 1'000'000; i++) {
        std::snprintf(line, sizeof line, "SET ITEM_%07d=C:\\TOOLS\\BIN\\VALUE_%07d", i, i);
        std::string text(line);
        text.resize(46, ';');
        bytes += text + "\r\n";
    }
    return bytes;
}

Files::Files() {
    writeFile(big, bigSource());
    std::string update, keys;
    for (int i = 0; i < 5; i++) {
        const std::string n = std::to_string(999990 + i);
        update += "LL set item_0" + n + "=\r\nLR SET ITEM_0" + n + "=C:\\NEW\r\n";
    }
    writeFile(five, update);
    update.clear();
    char line[64];
    for (int k = 0; k < 1000; k++) {
        std::snprintf(line, sizeof line, "%07d", k * 997 + 13);
        update += std::string("FS value_") + line + ";\r\nCS /VALUE/CHANGED/\r\n";
        keys += std::string(line) + "\n";
    }
    writeFile(spread, update);
    writeFile(spreadKeys, keys);
    std::string config;
    for (int i = 0; i < 40; i++) {
        config += "DEVICE=C:\\DRIVERS\\DRIVER" + std::to_string(i) + ".SYS /OPTION\r\n";
    }
    writeFile(small, config);
    writeFile(smallUpdate, "LL device=c:\\drivers\\driver3.\r\nLR DEVICE=C:\\NEW3.SYS\r\n"
                           "FS DRIVER17\r\nCS /OPTION/NEWOPTION/\r\nFS driver22.sys\r\n"
                           "LIA REM added\r\nLL DEVICE=C:\\DRIVERS\\DRIVER30\r\nLD\r\n"
                           "FS DRIVER39\r\nLIB REM before\r\n");
    writeFile(tiny, "X\r\n");
    std::string entries200, entries32k;
    for (int i = 0; i < 32767; i++) {
        const std::string entry = "call \\\\server\\updates\\u" + std::to_string(i) + ".cmd\r\n";
        entries32k += entry;
        if (i < 200) {
            entries200 += entry;
        }
    }
    writeFile(control200, entries200);
    writeFile(log200, entries200);
    writeFile(control32k, entries32k);
    writeFile(log32k, entries32k);
    writeFile(empty, "");
}

Files& files() {
    static Files shared;
    return shared;
}

void bigFivePairs(benchmark::State& state) {
    Files& f = files();
    std::string sed;
    for (int i = 0; i < 5; i++) {
        const std::string n = std::to_string(999990 + i);
        sed += "/^set item_0" + n + "=/Is/.*/SET ITEM_0" + n + "=C:\\\\NEW\\r/;";
    }
    timeRow(state, Row{{{f.big, f.bigWork}},
                       {VLN_PROGRAM, f.bigWork, f.five},
                       {"sed", "-i", "-e", sed, f.bigWork},
                       f.bigWork});
}

void bigThousandPairs(benchmark::State& state) {
    Files& f = files();
    const std::string awk = "NR==FNR{k[$0]=1;next} substr($0,37,7) in k{sub(/VALUE/,\"CHANGED\")} "
                            "{print > \"" +
                            f.bigWork + ".new\"}";
    timeRow(state, Row{{{f.big, f.bigWork}},
                       {VLN_PROGRAM, f.bigWork, f.spread},
                       {"sh", "-c", "awk '" + awk + "' \"$0\" \"$1\" && mv \"$1.new\" \"$1\"",
                        f.spreadKeys, f.bigWork},
                       f.bigWork});
}

void smallFivePairs(benchmark::State& state) {
    Files& f = files();
    timeRow(state, Row{{{f.small, f.smallWork}},
                       {VLN_PROGRAM, f.smallWork, f.smallUpdate},
                       {"/bin/true"},
                       ""});
}

void tsy200NothingNew(benchmark::State& state) {
    Files& f = files();
    timeRow(state, Row{{}, {TSY_PROGRAM, f.control200, f.log200}, {"/bin/true"}, ""});
}

void tsy32kNothingNew(benchmark::State& state) {
    Files& f = files();
    timeRow(state, Row{{},
                       {TSY_PROGRAM, f.control32k, f.log32k},
                       {"awk", "NR==FNR{seen[tolower($0)]=1;next} !(tolower($0) in seen)", f.log32k,
                        f.control32k},
                       ""});
}

// 5,000,000 lines of two characters and CR LF, loaded and written back.
void memoryFiveMillionLines(benchmark::State& state) {
    Files& f = files();
    static const bool written = [&] {
        std::string bytes;
        bytes.reserve(20'000'000);
        for (int i = 0; i < 5'000'000; i++) {
            bytes += "ab\r\n";
        }
        writeFile(f.tiny, bytes);
        return true;
    }();
    (void)written;
    memoryRow(state,
              Row{{{f.tiny, f.tinyWork}},
                  {VLN_PROGRAM, f.tinyWork, f.empty},
                  {"sed", "-i", "-e", "s/^ab/ab/", f.tinyWork},
                  ""},
              20e6, 5e6, f.folder / "peak.txt");
}

void memoryBigFile(benchmark::State& state) {
    Files& f = files();
    memoryRow(state,
              Row{{{f.big, f.bigWork}},
                  {VLN_PROGRAM, f.bigWork, f.five},
                  {"sed", "-i", "-e", "s/^SET ITEM_0999990=.*/X\\r/", f.bigWork},
                  ""},
              48e6, 1e6, f.folder / "peak.txt");
}

BENCHMARK(bigFivePairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(bigThousandPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(smallFivePairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(tsy200NothingNew)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(tsy32kNothingNew)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(memoryFiveMillionLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(memoryBigFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
