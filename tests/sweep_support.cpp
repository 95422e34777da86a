// Helpers of the fault sweeps.
#include "sweep_support.h"

#include <cstring>

#include "safe_write.h"
#include "test_files.h"
#include "text_file.h"

#include <dirent.h>
#include <unistd.h>

FolderState folderState(const std::string& path) {
    FolderState state;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                state[name] = readFile(path + "/" + name);
            }
        }
        closedir(dir);
    }
    return state;
}

std::string stateChanges(const FolderState& expected, const FolderState& actual) {
    std::string changes;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            changes += " missing " + name;
        } else if (found->second != bytes) {
            changes += " changed " + name;
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) {
            changes += " new " + name;
        }
    }
    return changes;
}

std::vector<std::string> piecesOf(const std::string& path) {
    FileLayer files;
    std::vector<std::string> pieces;
    int fd = fileOpenRead(files, path.c_str());
    if (fd < 0) {
        return pieces;
    }
    TextReader reader;
    startReader(reader, files, fd);
    LineBuffer buffer;
    while (readLine(reader, buffer)) {
        pieces.emplace_back(buffer.text, static_cast<std::size_t>(buffer.length));
    }
    close(fd);
    return pieces;
}

std::string withName(const char* format, const std::string& name) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, name);
}

long replaceCalls(const std::string& path, const std::string& content, unsigned kinds) {
    writeFile(path, content);
    Host host;
    LineList list;
    int fd = fileOpenRead(host.files, path.c_str());
    TextReader reader;
    startReader(reader, host.files, fd);
    LineBuffer buffer;
    loadLines(host, list, reader, buffer, false);
    close(fd);
    host.files.failKinds = kinds;
    host.files.calls = 0;
    WriteOutcome outcome = replaceFile(host, path.c_str(), list, false);
    clearLines(list);
    return outcome == WriteOutcome::Written ? host.files.calls : -1;
}

void SweepFolder::restore() const {
    for (const auto& [name, bytes] : folderState(folder.path)) {
        if (before.count(name) == 0) {
            std::remove((folder / name).c_str());
        }
    }
    for (const auto& [name, bytes] : before) {
        writeFile(folder / name, bytes);
    }
}

std::string reasonLine(const char* program, const std::string& name, int error) {
    return std::string(program) + ": " + name + ": " + std::strerror(error) + "\n";
}

SweepRun runInProcess(ProgramRun program, const std::vector<std::string>& args, Heap heap,
                      FileLayer files, const ProcessLayer& processes) {
    SweepRun run;
    run.host.heap = heap;
    run.host.files = files;
    run.host.processes = processes;
    run.host.console.capture = &run.output;
    run.host.console.errorCapture = &run.errors;
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    run.code = program(run.host, argv);
    run.host.console.capture = nullptr;
    run.host.console.errorCapture = nullptr;
    return run;
}

const SweptKind SWEPT_KINDS[8] = {
    {"open/create", FILE_OPEN}, {"read", FILE_READ},
    {"write", FILE_WRITE},      {"sync", FILE_SYNC},
    {"close", FILE_CLOSE},      {"rename", FILE_RENAME},
    {"stat", FILE_STAT},        {"folder sync", FILE_SYNC_FOLDER},
};
