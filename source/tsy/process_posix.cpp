// The process layer on POSIX systems: posix_spawn and waitpid.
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

// tsy ignores SIGPIPE and SIGXFSZ (program_start.h); an entry gets them at
// their default, as from a shell, or "yes | head -1" would never end by its
// signal and a file-size limit would not stop a command that writes past it.
struct SpawnSignals {
    posix_spawnattr_t attributes;
    SpawnSignals() {
        ::posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSignals() { ::posix_spawnattr_destroy(&attributes); }
    SpawnSignals(const SpawnSignals&) = delete;
    SpawnSignals& operator=(const SpawnSignals&) = delete;
};

} // namespace

Environment processEnvironment() {
    return Environment{std::getenv("COMSPEC"), std::getenv("PATH")};
}

std::vector<Interpreter> chooseInterpreters(const Environment& environment) {
    std::vector<Interpreter> chosen;
    const char* comspec = environment.comspec;
    if (comspec != nullptr && *comspec != '\0' && isExecutableFile(comspec)) {
        chosen.push_back(Interpreter{comspec, "/c"});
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
                chosen.push_back(Interpreter{sh, "-c"});
            }
        }
        start = end + 1;
    }
    return chosen;
}

int runInterpreter(std::string_view text, const Environment& environment) {
    std::string argument(text);
    SpawnSignals signals;
    for (Interpreter& interpreter : chooseInterpreters(environment)) {
        char* argv[] = {interpreter.program.data(), interpreter.option.data(), argument.data(),
                        nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, interpreter.program.c_str(), nullptr, &signals.attributes, argv,
                          environ) == 0) {
            return waitForChild(child);
        }
    }
    return -1;
}
