// Each workload of both programs against a standard tool doing the same job,
// in one run: every round runs ours and the peer once each, interleaved (in
// turn one and then the other first), as child processes, on fresh copies of
// the files. The counters give the median, fastest and slowest wall-clock
// time of each over the rounds, and the median, lowest and highest ratio of
// the two in a round (ours over the peer's), with the load average of the
// machine when the row ended; the memory rows give peak resident memory (as
// /usr/bin/time reports it) against the file's size and against the bound
// of 1.2 times the file, 16 bytes a line and 2 MiB for the program itself.
// Before timing, each row checks once that ours and the peer wrote the same
// bytes, and its label names the file system the files lie on.
//
//   cmake --build build --target peer_benchmark && TMPDIR=<a folder on disk>
//   build/benchmarks/peer_benchmark [--benchmark_filter=REGEX]
//
// The files lie in the system's temporary folder (TMPDIR); a user's files
// lie on a disk, not in memory, so that is where the figures count. Every
// file is settled before the clock starts, for both sides: the copies are
// made and the file system synced, so that no run waits for the disk to
// write what a copy or an earlier run left (vln and tsy sync what they
// write, most peers do not), and no process a run left behind is still at
// work. The floor is the least a durable rewrite does:
// stream the file into a new one, sync it, rename it over the old one, sync
// the folder (floor_rewrite). On a shared machine, run it on cores that are
// idle (taskset -c) and read the load average beside the figures. The
// ten-million-line rows write a 480 MB file and copy it before every run.
#include "quiet_child.h"
#include "test_files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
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

// What a run loads, for its bound of memory.
struct Load {
    double bytes;
    double lines;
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

// A program may leave work to a process of its own that outlives it (vln
// frees a large replaced file so); the benchmark adopts such processes
// (main makes it their reaper) and waits for them here, with the clock
// stopped, so that their work falls into no later run.
void reapLeftProcesses() {
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

// The copies are made and written out.
void freshCopies(const Row& row) {
    reapLeftProcesses();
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

// The load averages over 1, 5 and 15 minutes, as the system gives them.
std::string loadAverages() {
    std::string line = readFile("/proc/loadavg");
    return line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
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

double timedRun(const Row& row, const Args& args) {
    freshCopies(row);
    return runQuietly(args).seconds;
}

void timeRow(benchmark::State& state, const Row& row, const std::string& folder) {
    if (!sameOutputs(row)) {
        state.SkipWithError("ours and the peer wrote different bytes");
        return;
    }
    state.SetLabel(fileSystemOf(folder));
    std::vector<double> ours, peer, ratio;
    for (auto _ : state) {
        const bool oursFirst = ours.size() % 2 == 0;
        const double first = timedRun(row, oursFirst ? row.ours : row.peer);
        const double second = timedRun(row, oursFirst ? row.peer : row.ours);
        ours.push_back(oursFirst ? first : second);
        peer.push_back(oursFirst ? second : first);
        ratio.push_back(ours.back() / peer.back());
        state.SetIterationTime(ours.back());
    }
    spread(state, "ours_ms", ours, 1000);
    spread(state, "peer_ms", peer, 1000);
    spread(state, "ratio", ratio, 1);
    state.counters["load_1min"] = std::stod(loadAverages());
}

// Peak memory as /usr/bin/time reports it: a spawned child's own count would
// start from the parent's. The figure is the report's last line; a line on
// the exit code comes before it when that is not 0 (tsy with nothing new).
double peakBytes(const Args& args, const std::string& report) {
    Args timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), args.begin(), args.end());
    runQuietly(timed);
    std::string lines = readFile(report);
    while (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    return 1024.0 * std::stod(lines.substr(lines.rfind('\n') + 1));
}

// The most each took over the rounds.
void memoryRow(benchmark::State& state, const Row& row, const Load& load) {
    const std::string report = std::filesystem::temp_directory_path() / "vt-peak.txt";
    double ours = 0, peer = 0;
    for (auto _ : state) {
        freshCopies(row);
        ours = std::max(ours, peakBytes(row.ours, report));
        freshCopies(row);
        peer = std::max(peer, peakBytes(row.peer, report));
        state.SetIterationTime(1);
    }
    std::filesystem::remove(report);
    state.counters["ours_MiB"] = ours / (1 << 20);
    state.counters["peer_MiB"] = peer / (1 << 20);
    state.counters["ours_x_file"] = ours / load.bytes;
    state.counters["peer_x_file"] = peer / load.bytes;
    // The bound: 1.2 times the file, 16 bytes a line, 2 MiB for the program.
    state.counters["ours_x_bound"] = ours / (1.2 * load.bytes + 16 * load.lines + (2 << 20));
}

double sizeOf(const std::string& name) {
    return static_cast<double>(std::filesystem::file_size(name));
}

struct Files;
Files& files();

struct Files {
    ScratchFolder folder;
    std::string big = folder / "big.sys";
    std::string bigWork = folder / "work.sys";
    std::string hundredK = folder / "hundred_k.sys";
    std::string ten = folder / "ten.sys";
    std::string tenWork = folder / "ten_work.sys";
    std::string emptyLines = folder / "empty_lines.sys";
    std::string small = folder / "small.sys";
    std::string smallWork = folder / "config.sys";
    std::string smallUpdate = folder / "small.upd";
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

constexpr int BIG_LINES = 1'000'001;
constexpr int HUNDRED_K = 100'000;
constexpr int TEN_MILLION = 10'000'000;
constexpr int EMPTY_LINES = 5'000'000;
constexpr double LINE_BYTES = 48;

std::string number(int i) {
    char n[16];
    std::snprintf(n, sizeof n, "%07d", i);
    return n;
}

// The update (or awk script) once written, under a name of its own.
std::string written(const std::string& name, const std::string& bytes) {
    writeFile(files().folder / name, bytes);
    return files().folder / name;
}

Files::Files() {
    writeFile(big, itemLines(0, BIG_LINES));
    writeFile(hundredK, itemLines(0, HUNDRED_K));
    std::string config;
    for (int i = 0; i < 40; i++) {
        config += "DEVICE=C:\\DRIVERS\\DRIVER" + std::to_string(i) + ".SYS /OPTION\r\n";
    }
    writeFile(small, config);
    writeFile(smallUpdate, "LL device=c:\\drivers\\driver3.\r\nLR DEVICE=C:\\NEW3.SYS\r\n"
                           "FS DRIVER17\r\nCS /OPTION/NEWOPTION/\r\nFS driver22.sys\r\n"
                           "LIA REM added\r\nLL DEVICE=C:\\DRIVERS\\DRIVER30\r\nLD\r\n"
                           "FS DRIVER39\r\nLIB REM before\r\n");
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

// The ten-million-line file (480 MB), written once when a row first needs it.
bool tenMillionWritten() {
    static const bool done = [] {
        std::ofstream out(files().ten, std::ios::binary);
        for (int first = 0; first < TEN_MILLION; first += 1'000'000) {
            out << itemLines(first, 1'000'000);
        }
        return out.good();
    }();
    return done;
}

// 5,000,000 empty lines, CR LF each.
void emptyLinesWritten() {
    static const bool done = [] {
        std::string bytes;
        bytes.reserve(2 * EMPTY_LINES);
        for (int i = 0; i < EMPTY_LINES; i++) {
            bytes += "\r\n";
        }
        writeFile(files().emptyLines, bytes);
        return true;
    }();
    (void)done;
}

// A row whose peer is an awk script run over a fresh copy of source into a
// new file that then replaces it; with keys, the awk reads that file first.
Row scriptRow(const std::string& source, const std::string& work, Args ours, const char* awk,
              const std::string& script, const std::string& keys = "") {
    const std::string shell = std::string(awk) + " -f \"$0\" " + (keys.empty() ? "" : "\"$2\" ") +
                              "\"$1\" > \"$1.new\" && mv \"$1.new\" \"$1\"";
    Args peer = {"sh", "-c", shell, script, work};
    if (!keys.empty()) {
        peer.push_back(keys);
    }
    return Row{{{source, work}}, std::move(ours), std::move(peer), work};
}

// Five finds of lines near the end of a file of lines items, each followed
// by an edit: LL and LR against sed's replacement of the line, or FS and CS
// against sed's substitution in the line found.
struct FivePairs {
    std::string update, sed, awk;
};

FivePairs fiveLinePairs(int lines) {
    FivePairs five;
    for (int i = lines - 11; i < lines - 6; i++) {
        const std::string n = number(i);
        five.update += "LL set item_" + n + "=\r\nLR SET ITEM_" + n + "=C:\\NEW\r\n";
        five.sed += "/^set item_" + n + "=/Is/.*/SET ITEM_" + n + "=C:\\\\NEW\\r/;";
        five.awk += "/^SET ITEM_" + n + "=/ { $0 = \"SET ITEM_" + n + "=C:\\\\NEW\\r\" }\n";
    }
    five.awk += "{ print }\n";
    return five;
}

// The finds' text is word and the line's number ("value_" finds the line
// only where case is ignored).
FivePairs fiveStringPairs(int lines, const std::string& word) {
    FivePairs five;
    for (int i = lines - 11; i < lines - 6; i++) {
        const std::string n = number(i);
        five.update += "FS " + word + n + ";\r\nCS /VALUE/CHANGED/\r\n";
        five.sed += "/value_" + n + ";/Is/VALUE/CHANGED/;";
        five.awk += "/VALUE_" + n + ";/ { sub(/VALUE/, \"CHANGED\") }\n";
    }
    five.awk += "{ print }\n";
    return five;
}

// The five pairs on a copy of the 48 MB file, against sed -i, or against the
// floor of a durable rewrite of the same file.
Row bigFiveRow(const FivePairs& five, const char* name, bool againstFloor) {
    Files& f = files();
    Args ours = {VLN_PROGRAM, f.bigWork, written(name, five.update)};
    Args peer = againstFloor ? Args{FLOOR_PROGRAM, f.bigWork}
                             : Args{"sed", "-i", "-e", five.sed, f.bigWork};
    return Row{{{f.big, f.bigWork}}, ours, peer, againstFloor ? "" : f.bigWork};
}

Row bigFiveLinePairs(bool againstFloor) {
    return bigFiveRow(fiveLinePairs(BIG_LINES), "five_lines.upd", againstFloor);
}

Row bigFiveStringPairs(bool againstFloor) {
    return bigFiveRow(fiveStringPairs(BIG_LINES, "value_"), "five_strings.upd", againstFloor);
}

// Five FS and CS pairs near the end, letter case kept, against the awk
// script an administrator writes for them: one rule with the literal text an
// edit.
Row bigFiveCasePairs() {
    Files& f = files();
    const FivePairs five = fiveStringPairs(BIG_LINES, "VALUE_");
    return scriptRow(f.big, f.bigWork,
                     {VLN_PROGRAM, ",c", f.bigWork, written("five_case.upd", five.update)}, "awk",
                     written("five_case.awk", five.awk));
}

// As many FS and CS pairs as asked, spread evenly through the 48 MB file,
// against one pass of awk over it with the finds' keys in a table.
Row spreadPairs(int pairs) {
    Files& f = files();
    const int step = (BIG_LINES - 13) / pairs;
    std::string update, keys;
    for (int k = 0; k < pairs; k++) {
        const std::string n = number(k * step + 13);
        update += "FS value_" + n + ";\r\nCS /VALUE/CHANGED/\r\n";
        keys += n + "\n";
    }
    const std::string tag = std::to_string(pairs);
    return scriptRow(f.big, f.bigWork,
                     {VLN_PROGRAM, f.bigWork, written("spread_" + tag + ".upd", update)}, "awk",
                     written("spread.awk", "NR==FNR { k[$0] = 1; next }\n"
                                           "substr($0, 37, 7) in k { sub(/VALUE/, \"CHANGED\") }\n"
                                           "{ print }\n"),
                     written("spread_" + tag + ".keys", keys));
}

// As many pairs as asked, spread evenly, of every kind in turn: LL and LR,
// FS and CS, LL and LD, FS and LIB, LL and LIA; against one keyed pass of awk
// making the same edits.
Row mixedPairs(int pairs) {
    static const char* const EDITS[] = {
        "LL set item_%s=\r\nLR SET ITEM_%s=C:\\NEW\r\n", "FS value_%s;\r\nCS /VALUE/CHANGED/\r\n",
        "LL set item_%s=\r\nLD\r\n", "FS value_%s;\r\nLIB REM before\r\n",
        "LL set item_%s=\r\nLIA REM after\r\n"};
    Files& f = files();
    const int step = (BIG_LINES - 13) / pairs;
    std::string update, keys;
    char pair[128];
    for (int k = 0; k < pairs; k++) {
        const std::string n = number(k * step + 13);
        std::snprintf(pair, sizeof pair, EDITS[k % 5], n.c_str(), n.c_str());
        update += pair;
        keys += n + " " + std::to_string(k % 5) + "\n";
    }
    const std::string tag = std::to_string(pairs);
    return scriptRow(f.big, f.bigWork,
                     {VLN_PROGRAM, f.bigWork, written("mixed_" + tag + ".upd", update)}, "awk",
                     written("mixed.awk", "NR==FNR { k[$1] = $2; next }\n"
                                          "{ n = substr($0, 10, 7) }\n"
                                          "!(n in k) { print; next }\n"
                                          "k[n] == 0 { print \"SET ITEM_\" n \"=C:\\\\NEW\\r\"; "
                                          "next }\n"
                                          "k[n] == 1 { sub(/VALUE/, \"CHANGED\"); print; next }\n"
                                          "k[n] == 2 { next }\n"
                                          "k[n] == 3 { print \"REM before\\r\"; print; next }\n"
                                          "{ print; print \"REM after\\r\" }\n"),
                     written("mixed_" + tag + ".keys", keys));
}

// 10,000,000 lines (480 MB), five LL and LR pairs near the end, against
// mawk with one rule an edit.
Row tenMillionPairs() {
    Files& f = files();
    const FivePairs five = fiveLinePairs(TEN_MILLION);
    return scriptRow(f.ten, f.tenWork, {VLN_PROGRAM, f.tenWork, written("ten.upd", five.update)},
                     "mawk", written("ten.awk", five.awk));
}

// Ten commands on a 40-line file; a start of tsy with each of 200 entries
// logged already; both against a program that does nothing.
Row smallFile() {
    Files& f = files();
    return Row{
        {{f.small, f.smallWork}}, {VLN_PROGRAM, f.smallWork, f.smallUpdate}, {"/bin/true"}, ""};
}

Row tsy200() {
    Files& f = files();
    return Row{{}, {TSY_PROGRAM, f.control200, f.log200}, {"/bin/true"}, ""};
}

// A start of tsy with each of 32,767 entries logged, against awk looking
// every control line up in a table of the log's lines, letters folded.
Row tsy32k() {
    Files& f = files();
    return Row{
        {},
        {TSY_PROGRAM, f.control32k, f.log32k},
        {"awk", "NR==FNR{seen[tolower($0)]=1;next} !(tolower($0) in seen)", f.log32k, f.control32k},
        ""};
}

// Loaded and written back with no command: the file at its sizes.
Row unchangedFile(const std::string& source, const std::string& work) {
    return Row{{{source, work}},
               {VLN_PROGRAM, work, files().empty},
               {"sed", "-i", "-e", "s/^ab/ab/", work},
               ""};
}

// The rows of wall time. The names say the workload and the peer.
void bigFiveLinePairsVsFloor(benchmark::State& state) {
    timeRow(state, bigFiveLinePairs(true), files().folder.path);
}
void bigFiveLinePairsVsSed(benchmark::State& state) {
    timeRow(state, bigFiveLinePairs(false), files().folder.path);
}
void bigFiveStringPairsVsFloor(benchmark::State& state) {
    timeRow(state, bigFiveStringPairs(true), files().folder.path);
}
void bigFiveStringPairsVsSed(benchmark::State& state) {
    timeRow(state, bigFiveStringPairs(false), files().folder.path);
}
void bigFiveCasePairsVsAwk(benchmark::State& state) {
    timeRow(state, bigFiveCasePairs(), files().folder.path);
}
void bigSpreadPairsVsAwk(benchmark::State& state) {
    timeRow(state, spreadPairs(static_cast<int>(state.range(0))), files().folder.path);
}
void bigMixedPairsVsAwk(benchmark::State& state) {
    timeRow(state, mixedPairs(static_cast<int>(state.range(0))), files().folder.path);
}
void tenMillionFivePairsVsMawk(benchmark::State& state) {
    if (!tenMillionWritten()) {
        state.SkipWithError("the ten-million-line file could not be written");
        return;
    }
    timeRow(state, tenMillionPairs(), files().folder.path);
}
void smallFivePairs(benchmark::State& state) {
    timeRow(state, smallFile(), files().folder.path);
}
void tsy200NothingNew(benchmark::State& state) {
    timeRow(state, tsy200(), files().folder.path);
}
void tsy32kNothingNew(benchmark::State& state) {
    timeRow(state, tsy32k(), files().folder.path);
}

// The rows of peak memory, each against the bound of its files.
void memorySmallFile(benchmark::State& state) {
    memoryRow(state, smallFile(), Load{sizeOf(files().small), 40});
}
const Load BIG_FILE{LINE_BYTES * BIG_LINES, BIG_LINES};
void memoryBigFiveLinePairs(benchmark::State& state) {
    memoryRow(state, bigFiveLinePairs(false), BIG_FILE);
}
void memoryBigFiveStringPairs(benchmark::State& state) {
    memoryRow(state, bigFiveStringPairs(false), BIG_FILE);
}
void memoryBigFiveCasePairs(benchmark::State& state) {
    memoryRow(state, bigFiveCasePairs(), BIG_FILE);
}
void memoryBigSpreadPairs(benchmark::State& state) {
    memoryRow(state, spreadPairs(static_cast<int>(state.range(0))), BIG_FILE);
}
void memoryBigMixedPairs(benchmark::State& state) {
    memoryRow(state, mixedPairs(static_cast<int>(state.range(0))), BIG_FILE);
}
void memoryHundredKLines(benchmark::State& state) {
    Files& f = files();
    memoryRow(state, unchangedFile(f.hundredK, f.bigWork), Load{LINE_BYTES * HUNDRED_K, HUNDRED_K});
}
void memoryTenMillionLines(benchmark::State& state) {
    if (!tenMillionWritten()) {
        state.SkipWithError("the ten-million-line file could not be written");
        return;
    }
    memoryRow(state, tenMillionPairs(), Load{LINE_BYTES * TEN_MILLION, TEN_MILLION});
}
void memoryFiveMillionEmptyLines(benchmark::State& state) {
    emptyLinesWritten();
    memoryRow(state, unchangedFile(files().emptyLines, files().bigWork),
              Load{2.0 * EMPTY_LINES, EMPTY_LINES});
}
void memoryTsy32k(benchmark::State& state) {
    Files& f = files();
    memoryRow(state, tsy32k(), Load{sizeOf(f.control32k) + sizeOf(f.log32k), 2 * 32767});
}

// At least five rounds a row; in each round both run, in turn first.
#define TIMED(row, rounds)                                                                         \
    BENCHMARK(row)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(rounds)
TIMED(bigFiveLinePairsVsFloor, 11);
TIMED(bigFiveLinePairsVsSed, 11);
TIMED(bigFiveStringPairsVsFloor, 11);
TIMED(bigFiveStringPairsVsSed, 11);
TIMED(bigFiveCasePairsVsAwk, 11);
TIMED(bigSpreadPairsVsAwk, 5)->Arg(1000)->Arg(30000)->Arg(100000);
TIMED(bigMixedPairsVsAwk, 5)->Arg(100000);
TIMED(tenMillionFivePairsVsMawk, 5);
TIMED(smallFivePairs, 301);
TIMED(tsy200NothingNew, 301);
TIMED(tsy32kNothingNew, 31);
#define MEASURED(row) BENCHMARK(row)->UseManualTime()->Iterations(3)
MEASURED(memorySmallFile);
MEASURED(memoryBigFiveLinePairs);
MEASURED(memoryBigFiveStringPairs);
MEASURED(memoryBigFiveCasePairs);
MEASURED(memoryBigSpreadPairs)->Arg(1000)->Arg(100000);
MEASURED(memoryBigMixedPairs)->Arg(100000);
MEASURED(memoryHundredKLines);
MEASURED(memoryTenMillionLines);
MEASURED(memoryFiveMillionEmptyLines);
MEASURED(memoryTsy32k);

} // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("load average at start", loadAverages());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
