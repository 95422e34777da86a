// The process layer on Windows: CreateProcessW and WaitForSingleObject.
//
// The interpreter gets one command line: the program in quotes, then "/c",
// one blank, and the entry exactly as stored, its newline included; how
// cmd.exe takes a command line apart is its own business. Names and the
// entry are in the console's code page and are converted here, at the edge.
// While the interpreter runs, Ctrl+C and Ctrl+Break are taken by a handler
// that does nothing, so they end the command and not the run; a handler is
// not inherited, so the interpreter gets them as usual.
#include "process.h"

#include "base/code_page_windows.h"
#include "files/path_names.h"

#include <cerrno>
#include <cstdlib>
#include <windows.h>

namespace {

BOOL WINAPI passBreakToChild(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

bool isProgramFile(const std::string& name) {
    DWORD attributes = GetFileAttributesW(wideText(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string systemFolder() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : consoleText({folder, length});
}

// A folder of PATH may stand in quotes, for the semicolons in its name.
std::string unquoted(std::string folder) {
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
        return folder.substr(1, folder.size() - 2);
    }
    return folder;
}

void addCmdIn(std::vector<Interpreter>& chosen, const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    bool separated = folder.back() == '\\' || folder.back() == '/';
    std::string cmd = folder + (separated ? "cmd.exe" : "\\cmd.exe");
    if (isProgramFile(cmd)) {
        chosen.push_back(Interpreter{cmd, "/c", cmd});
    }
}

// The errno of a start that failed: for a start the system had no process,
// memory or handle to spare for, one that startShortOfResources knows, so the
// next start may go through; ENOENT for any other failure.
int startErrorOf(DWORD error) {
    switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NO_PROC_SLOTS:
    case ERROR_MAX_THRDS_REACHED:
        return EAGAIN;
    default:
        return ENOENT;
    }
}

// Gives the interpreter's completion status, which is never negative (the
// high bit is dropped), or why it could not be started.
EntryRun runAndWait(const Interpreter& interpreter, std::string_view text) {
    std::wstring program = wideText(interpreter.program);
    std::wstring line =
        L"\"" + program + L"\" " + wideText(interpreter.option) + L" " + wideText(text);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
        EntryRun failed = startFailed(startErrorOf(GetLastError()));
        failed.program = interpreter.program;
        return failed;
    }
    CloseHandle(child.hThread);
    DWORD status = 0;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &status)) {
        status = 0; // it ran, but its status is lost
    }
    CloseHandle(child.hProcess);
    return EntryRun{static_cast<int>(status & 0x7FFFFFFF), FileResult{}, std::string()};
}

} // namespace

// A variable's value in the console's code page, kept in storage; nullptr
// when it is not set.
static const char* variable(const wchar_t* name, std::string& storage) {
    const wchar_t* wide = _wgetenv(name);
    if (wide == nullptr) {
        return nullptr;
    }
    storage = consoleText(wide);
    return storage.c_str();
}

// The values are kept for the rest of the run, as getenv's own are.
Environment processEnvironment() {
    static std::string comspec;
    static std::string path;
    return Environment{variable(L"COMSPEC", comspec), variable(L"PATH", path)};
}

std::vector<Interpreter> chooseInterpreters(const Environment& environment) {
    std::vector<Interpreter> chosen;
    const char* comspec = environment.comspec;
    if (comspec != nullptr && isAbsolutePath(comspec) && isProgramFile(comspec)) {
        chosen.push_back(Interpreter{comspec, "/c", comspec});
    }
    addCmdIn(chosen, systemFolder());
    std::string path = environment.path != nullptr ? environment.path : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        addCmdIn(chosen, unquoted(path.substr(start, end - start)));
        start = end + 1;
    }
    return chosen;
}

EntryRun runInterpreter(std::string_view text, const Environment& environment) {
    EntryRun run = startFailed(ENOENT);
    SetConsoleCtrlHandler(passBreakToChild, TRUE);
    for (const Interpreter& interpreter : chooseInterpreters(environment)) {
        run = runAndWait(interpreter, text);
        if (run.failure.ok() || startShortOfResources(run.failure)) {
            break;
        }
    }
    SetConsoleCtrlHandler(passBreakToChild, FALSE);
    return run;
}

void ignoreKeyboardInterrupts(bool ignore) {
    SetConsoleCtrlHandler(passBreakToChild, ignore ? TRUE : FALSE);
}

void passToChildren(const char* name, const std::string& value) {
    SetEnvironmentVariableW(wideText(name).c_str(), wideText(value).c_str());
}
