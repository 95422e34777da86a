// Starting the programs under test and collecting what they print.
#include "program_run.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a program in a forked child and reports what it printed and how it ended. One path collects
// output and errors through two pipes, one uses a pseudo-terminal on which keys can be typed, and
// one discards the output and returns the pid, which the caller hands to waitForProgram. The
// argument vector only borrows the strings' memory, so program and args must stay alive and
// unchanged until execv.
std::vector<char*> argumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

void applyEnvironment(const EnvironmentChanges& environment) {
    for (const auto& [name, value] : environment) {
        // A name without a value is removed, which a program can tell from a variable set to an
        // empty string.
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

// Reads both pipes to their ends without letting either fill up.
void drainPipes(int outFd, int errFd, ProgramResult& result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    char chunk[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; i++) {
            // A hang-up can be reported while bytes are still in the pipe, so it leads to a read
            // too; only a read of 0 or a real error ends that stream.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
                if (got > 0) {
                    sinks[i]->append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so a finished pipe no longer wakes the loop
                    // while the other is open.
                    fds[i].fd = -1;
                    open--;
                }
            }
        }
    }
}

} // namespace

int waitForProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, which no exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t startQuietProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder) {
    std::vector<char*> argv = argumentVector(program, args);
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (chdir(folder.c_str()) == 0) {
            execv(program.c_str(), argv.data());
        }
        // Reached only when chdir or execv failed; _exit leaves the exit handlers and stdio
        // buffers copied from the parent alone.
        _exit(127);
    }
    return pid;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const EnvironmentChanges& environment) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return ProgramResult{};
    }
    std::vector<char*> argv = argumentVector(program, args);
    pid_t pid = fork();
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        applyEnvironment(environment);
        if (chdir(folder.c_str()) == 0) {
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    // While the parent holds a write end, its reads never see end of file and drainPipes would not
    // return.
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result;
    drainPipes(outPipe[0], errPipe[0], result);
    result.exitCode = waitForProgram(pid);
    return result;
}

ProgramResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& waitFor, const std::string& keys) {
    std::vector<char*> argv = argumentVector(program, args);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    bool typed = false;
    const std::chrono::steady_clock::time_point noTime{};
    std::chrono::steady_clock::time_point seenAt = noTime;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char chunk[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0) {
                break; // the program ended and closed the terminal
            }
            result.output.append(chunk, static_cast<std::size_t>(got));
        }
        // The search covers all output so far, so text split between two reads is still found.
        if (!typed && seenAt == noTime && result.output.find(waitFor) != std::string::npos) {
            seenAt = std::chrono::steady_clock::now();
        }
        // The 100 ms poll timeout lets this check run for a silent program too: text seen at 1000
        // ms gets its keys at the first pass after 1300 ms.
        if (!typed && seenAt != noTime &&
            std::chrono::steady_clock::now() - seenAt > std::chrono::milliseconds(300)) {
            result.beforeKeys = result.output;
            typed = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        }
    }
    // Closing the master hangs up the terminal, which by default ends a program still running at
    // the deadline, before the wait for it.
    close(master);
    result.exitCode = waitForProgram(pid);
    return result;
}
