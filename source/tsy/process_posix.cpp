// The process layer on POSIX systems: posix_spawn and waitpid.
//
// As the C library's system() does, tsy ignores SIGINT and SIGQUIT while the
// interpreter runs, and, from the first entry on, also between entries, so
// Ctrl-C at the terminal ends the command and the run goes on. Dispositions that are ignored
// survive exec, and tsy may ignore more (SIGPIPE, SIGXFSZ) or block some for a while, so the child
// is started with those signals at their defaults and an empty signal mask.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool isExecutableFile(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(name.c_str(), X_OK) == 0;
}

// The search path that the system's own lookup uses when PATH is not set.
std::string defaultPath() {
    std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size <= 1) {
        return "/bin:/usr/bin";
    }
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

int waitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 0; // it ran, but its status is lost (SIGCHLD ignored)
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

} // namespace

Environment processEnvironment() {
    return Environment{std::getenv("COMSPEC"), std::getenv("PATH")};
}

std::vector<Interpreter> chooseInterpreters(const Environment& environment) {
    std::vector<Interpreter> chosen;
    const char* comspec = environment.comspec;
    if (comspec != nullptr && comspec[0] == '/' && isExecutableFile(comspec)) {
        chosen.push_back(Interpreter{comspec, "/c", comspec});
    }
    std::string path = environment.path != nullptr ? environment.path : defaultPath();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            std::string sh = folder + (folder.back() == '/' ? "sh" : "/sh");
            if (isExecutableFile(sh)) {
                chosen.push_back(Interpreter{sh, "-c", "sh"});
            }
        }
        start = end + 1;
    }
    return chosen;
}

namespace {

// The start-up attributes of a child: the signals tsy may ignore back at
// their defaults, and nothing blocked. tsy ignores SIGPIPE and SIGXFSZ
// (program_start.h); an entry gets them at their default, as from a shell,
// or "yes | head -1" would never end by its signal and a file-size limit
// would not stop a command that writes past it.
struct ChildSignals {
    posix_spawnattr_t attributes;
    ChildSignals() {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, signal);
        }
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~ChildSignals() { posix_spawnattr_destroy(&attributes); }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;
};

// Ignores the keyboard's interrupt and quit while the value lives.
struct KeyboardSignalsIgnored {
    struct sigaction oldInterrupt {};
    struct sigaction oldQuit {};
    KeyboardSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInterrupt);
        ::sigaction(SIGQUIT, &ignore, &oldQuit);
    }
    ~KeyboardSignalsIgnored() {
        ::sigaction(SIGINT, &oldInterrupt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
    }
};

} // namespace

// Where no interpreter is there at all, nothing was found to start.
EntryRun runInterpreter(std::string_view text, const Environment& environment) {
    std::string argument(text);
    ChildSignals child;
    KeyboardSignalsIgnored ignored;
    EntryRun run = startFailed(ENOENT);
    for (Interpreter& interpreter : chooseInterpreters(environment)) {
        char* argv[] = {interpreter.argumentZero.data(), interpreter.option.data(), argument.data(),
                        nullptr};
        pid_t pid = 0;
        int error = ::posix_spawn(&pid, interpreter.program.c_str(), nullptr, &child.attributes,
                                  argv, environ);
        if (error == 0) {
            return EntryRun{waitForChild(pid), FileResult{}, std::string()};
        }
        run = startFailed(error);
        run.program = interpreter.program;
        if (startShortOfResources(run.failure)) {
            return run;
        }
    }
    return run;
}

void ignoreKeyboardInterrupts(bool ignore) {
    struct sigaction action {};
    action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGQUIT, &action, nullptr);
}

void passToChildren(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
