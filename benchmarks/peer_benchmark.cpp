// Each workload of both programs against a standard tool doing the same job,
// in one run: every round runs ours and the peer once each, interleaved, as
// child processes, on fresh copies of the files (copied with the clock
// stopped). The counters give the median, fastest and slowest wall-clock
// time of each over the rounds, and the median, lowest and highest ratio of
// the two in a round; the memory rows give peak resident memory (as
// /usr/bin/time reports it) against the file's size. Before timing, each row
// checks once that ours and the peer wrote the same bytes, and its label
// names the file system the files lie on.
//
//   cmake --build build --target peer_benchmark && TMPDIR=<a folder on disk>
//   build/benchmarks/peer_benchmark
//
// The files lie in the system's temporary folder (TMPDIR); a user's files
// lie on a disk, not in memory, so that is where the figures count. vln and
// tsy sync what they write, the peers do not; before every run the file
// system is synced (with the clock stopped), so that no run waits for the
// disk to write what an earlier one left. The ten-million-line row
// writes a 480 MB file and copies it before every run.
#include "quiet_child.h"
#include "test_files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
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

// Writes out what is still to be written on the folder's file system, so
// that no run waits for the disk to write what a copy or an earlier run left
// (the peers do not sync; a program that does would wait for their output).
void quietDisk(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// The copies are made and written out.
void freshCopies(const Row& row) {
    for (const auto& [from, to] : row.fresh) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
    if (!row.fresh.empty()) {
        quietDisk(std::filesystem::path(row.fresh.front().second).parent_path().string());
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

// The file system a folder lies on, by the magic numbers of statfs.
std::string fileSystemOf(const std::string& folder) {
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0) {
        return "unknown file system";
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs (memory, not a disk)";
    case 0x794C7630:
        return "overlayfs";
    default:
        char name[32];
        std::snprintf(name, sizeof name, "file system 0x%lx",
                      static_cast<unsigned long>(info.f_type));
        return name;
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void spread(benchmark::State& state, const std::string& name, const std::vector<double>& values,
            double scale) {
    state.counters[name + "_med"] = scale * median(values);
    state.counters[name + "_min"] = scale * *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = scale * *std::max_element(values.begin(), values.end());
}

void timeRow(benchmark::State& state, const Row& row, const std::string& folder) {
    if (!sameOutputs(row)) {
        state.SkipWithError("ours and the peer wrote different bytes");
        return;
    }
    state.SetLabel(fileSystemOf(folder));
    std::vector<double> ours, peer, ratio;
    for (auto _ : state) {
        freshCopies(row);
        const ChildRun a = runQuietly(row.ours);
        freshCopies(row);
        const ChildRun b = runQuietly(row.peer);
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
        ratio.push_back(a.seconds / b.seconds);
        state.SetIterationTime(a.seconds);
    }
    spread(state, "ours_ms", ours, 1000);
    spread(state, "peer_ms", peer, 1000);
    spread(state, "ratio", ratio, 1);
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
    std::string fiveFinds = folder / "five_finds.upd";
    std::string fiveFindsAwk = folder / "five_finds.awk";
    std::string spread = folder / "spread.upd";
    std::string spreadKeys = folder / "spread.keys";
    std::string ten = folder / "ten.sys";
    std::string tenWork = folder / "ten_work.sys";
    std::string tenFive = folder / "ten_five.upd";
    std::string tenFiveAwk = folder / "ten_five.awk";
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

// Lines first to first + count - 1 of 46 characters and CR LF, 48 bytes a
// line, numbered from 0: "SET ITEM_0000012=C:\TOOLS\BIN\VALUE_0000012;;;".
std::string itemLines(int first, int count) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * 48);
    char line[64];
    for (int i = first; i < first + count; i++) {
        std::snprintf(line, sizeof line, "SET ITEM_%07d=C:\\TOOLS\\BIN\\VALUE_%07d", i, i);
        std::string text(line);
        text.resize(46, ';');
        bytes += text + "\r\n";
    }
    return bytes;
}

// Five finds of lines near the end of a file of lines items, each followed
// by an edit, for vln and for the peer: LL and LR against sed's or awk's
// replacement of the line, or (FS) FS and CS against awk's one rule an edit.
struct FivePairs {
    std::string update, sed, awk;
};

FivePairs fivePairs(int lines) {
    FivePairs five;
    for (int i = lines - 11; i < lines - 6; i++) {
        char n[16];
        std::snprintf(n, sizeof n, "%07d", i);
        five.update += std::string("LL set item_") + n + "=\r\nLR SET ITEM_" + n + "=C:\\NEW\r\n";
        five.sed += std::string("/^set item_") + n + "=/Is/.*/SET ITEM_" + n + "=C:\\\\NEW\\r/;";
        five.awk +=
            std::string("/^SET ITEM_") + n + "=/ { $0 = \"SET ITEM_" + n + "=C:\\\\NEW\\r\" }\n";
    }
    five.awk += "{ print }\n";
    return five;
}

FivePairs fiveFindPairs(int lines) {
    FivePairs five;
    for (int i = lines - 11; i < lines - 6; i++) {
        char n[16];
        std::snprintf(n, sizeof n, "%07d", i);
        five.update += std::string("FS VALUE_") + n + ";\r\nCS /VALUE/CHANGED/\r\n";
        five.awk += std::string("/VALUE_") + n + ";/ { sub(/VALUE/, \"CHANGED\") }\n";
    }
    five.awk += "{ print }\n";
    return five;
}

constexpr int BIG_LINES = 1'000'001;
constexpr int TEN_MILLION = 10'000'000;

Files::Files() {
    writeFile(big, itemLines(0, BIG_LINES));
    writeFile(five, fivePairs(BIG_LINES).update);
    const FivePairs finds = fiveFindPairs(BIG_LINES);
    writeFile(fiveFinds, finds.update);
    writeFile(fiveFindsAwk, finds.awk);
    const FivePairs tenPairs = fivePairs(TEN_MILLION);
    writeFile(tenFive, tenPairs.update);
    writeFile(tenFiveAwk, tenPairs.awk);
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

// A row whose peer is an awk script run over a fresh copy of source into a
// new file that then replaces it.
Row scriptRow(const std::string& source, const std::string& work, Args ours, const char* awk,
              const std::string& script) {
    return Row{{{source, work}},
               std::move(ours),
               {"sh", "-c",
                std::string(awk) + " -f \"$0\" \"$1\" > \"$1.new\" && mv \"$1.new\" \"$1\"", script,
                work},
               work};
}

// Five LL and LR pairs near the end against sed -i.
void bigFivePairs(benchmark::State& state) {
    Files& f = files();
    timeRow(state,
            Row{{{f.big, f.bigWork}},
                {VLN_PROGRAM, f.bigWork, f.five},
                {"sed", "-i", "-e", fivePairs(BIG_LINES).sed, f.bigWork},
                f.bigWork},
            f.folder.path);
}

// Five FS and CS pairs near the end, letter case kept, against the awk
// script an administrator writes for them: one rule with the literal text an
// edit.
void bigFiveFindPairs(benchmark::State& state) {
    Files& f = files();
    timeRow(state,
            scriptRow(f.big, f.bigWork, {VLN_PROGRAM, ",c", f.bigWork, f.fiveFinds}, "awk",
                      f.fiveFindsAwk),
            f.folder.path);
}

// As many FS and CS pairs as the argument, spread evenly through the file,
// against one pass of awk over the file with the finds' keys in a table.
void bigSpreadPairs(benchmark::State& state) {
    Files& f = files();
    const int pairs = static_cast<int>(state.range(0));
    const int step = (BIG_LINES - 13) / pairs;
    std::string update, keys;
    char line[64];
    for (int k = 0; k < pairs; k++) {
        std::snprintf(line, sizeof line, "%07d", k * step + 13);
        update += std::string("FS value_") + line + ";\r\nCS /VALUE/CHANGED/\r\n";
        keys += std::string(line) + "\n";
    }
    writeFile(f.spread, update);
    writeFile(f.spreadKeys, keys);
    const std::string awk = "NR==FNR{k[$0]=1;next} substr($0,37,7) in k{sub(/VALUE/,\"CHANGED\")} "
                            "{print > \"" +
                            f.bigWork + ".new\"}";
    timeRow(state,
            Row{{{f.big, f.bigWork}},
                {VLN_PROGRAM, f.bigWork, f.spread},
                {"sh", "-c", "awk '" + awk + "' \"$0\" \"$1\" && mv \"$1.new\" \"$1\"",
                 f.spreadKeys, f.bigWork},
                f.bigWork},
            f.folder.path);
}

// 10,000,000 lines (480 MB), five LL and LR pairs near the end, against
// mawk with one rule an edit.
void tenMillionFivePairs(benchmark::State& state) {
    Files& f = files();
    static const bool written = [&] {
        std::ofstream out(f.ten, std::ios::binary);
        for (int first = 0; first < TEN_MILLION; first += 1'000'000) {
            out << itemLines(first, 1'000'000);
        }
        return out.good();
    }();
    if (!written) {
        state.SkipWithError("the ten-million-line file could not be written");
        return;
    }
    timeRow(state,
            scriptRow(f.ten, f.tenWork, {VLN_PROGRAM, f.tenWork, f.tenFive}, "mawk", f.tenFiveAwk),
            f.folder.path);
}

void smallFivePairs(benchmark::State& state) {
    Files& f = files();
    timeRow(
        state,
        Row{{{f.small, f.smallWork}}, {VLN_PROGRAM, f.smallWork, f.smallUpdate}, {"/bin/true"}, ""},
        f.folder.path);
}

void tsy200NothingNew(benchmark::State& state) {
    Files& f = files();
    timeRow(state, Row{{}, {TSY_PROGRAM, f.control200, f.log200}, {"/bin/true"}, ""},
            f.folder.path);
}

void tsy32kNothingNew(benchmark::State& state) {
    Files& f = files();
    timeRow(state,
            Row{{},
                {TSY_PROGRAM, f.control32k, f.log32k},
                {"awk", "NR==FNR{seen[tolower($0)]=1;next} !(tolower($0) in seen)", f.log32k,
                 f.control32k},
                ""},
            f.folder.path);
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

// At least five rounds a row, A B A B.
BENCHMARK(bigFivePairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(bigFiveFindPairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(bigSpreadPairs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Arg(1000)
    ->Arg(30000)
    ->Arg(100000);
BENCHMARK(tenMillionFivePairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(smallFivePairs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(tsy200NothingNew)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(tsy32kNothingNew)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(memoryFiveMillionLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(memoryBigFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
