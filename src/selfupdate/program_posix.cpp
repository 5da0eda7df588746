// POSIX: programs started with posix_spawn, the health check in a process group of its own,
// the running program found through /proc, and a swap in one rename, since a running
// program's file may be replaced while it runs.
#include "own_folder.h"
#include "program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace zorva {

const char* const buildPlatform = ZORVA_BUILD_PLATFORM;

namespace {

// Frees the action list on every way out of runWithin, also when start() throws. Not copyable,
// since two owners would destroy the same list twice.
class SpawnActions {
public:
    SpawnActions() { (void)posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { (void)posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { (void)posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { (void)posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes; }

    // The program leads a process group of its own, which holds whatever it starts.
    void leadOwnGroup() {
        (void)posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        (void)posix_spawnattr_setpgroup(&attributes, 0);
    }

private:
    posix_spawnattr_t attributes{};
};

Failure startFailure(const fs::path& program, int error) {
    return Failure("Unable to start " + narrowFromPath(program) + ": " + std::strerror(error));
}

pid_t start(const fs::path& program, const std::vector<std::string>& arguments,
            posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int error =
        posix_spawn(&child, program.c_str(), actions, attributes, argv.data(), environ);
    if (error != 0)
        throw startFailure(program, error);
    return child;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // As a shell reports a program that a signal ended.
    return 128 + WTERMSIG(status);
}

int waitForEnd(pid_t child) {
    int status = 0;
    // A signal handled here can interrupt the wait before the child ends; only then is it
    // repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

// Whether the child has ended, left unreaped: until it is reaped no other process can take
// its number, so its process group's number still names its own group.
bool hasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

bool endsWithin(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasEnded(child))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const char* const runningProgramLink = "/proc/self/exe";
// What the system appends to the link once the running program's file was removed or
// replaced.
const std::string deletedMark = " (deleted)";

bool isTheRunningFile(const fs::path& path) {
    struct stat running {};
    struct stat named {};
    return stat(runningProgramLink, &running) == 0 && stat(path.c_str(), &named) == 0 &&
           running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

// The program's place, where a file replaced while it ran is named with the mark: the path
// without it, unless the file of that very name is the one running.
fs::path placeOf(const fs::path& linked) {
    const std::string& text = linked.native();
    const bool marked =
        text.size() > deletedMark.size() &&
        text.compare(text.size() - deletedMark.size(), deletedMark.size(), deletedMark) == 0;
    if (!marked || isTheRunningFile(linked))
        return linked;
    return text.substr(0, text.size() - deletedMark.size());
}

} // namespace

fs::path runningProgramPath() {
    std::error_code error;
    const fs::path path = fs::read_symlink(runningProgramLink, error);
    if (error)
        throw Failure("Unable to find the running program: " + error.message());
    return placeOf(path);
}

std::optional<int> runWithin(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& outputFile, std::chrono::seconds limit) {
    std::error_code error;
    const FileOwner output = createFreshFile(outputFile, error);
    if (!output)
        throw startFailure(program, error.value());
    SpawnActions actions;
    (void)posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    (void)posix_spawn_file_actions_adddup2(actions.get(), fileno(output.get()), 1);
    SpawnAttributes attributes;
    attributes.leadOwnGroup();
    const pid_t child = start(program, arguments, actions.get(), attributes.get());
    const bool ended = endsWithin(child, limit);
    // Whatever the program started ends with the check.
    (void)kill(-child, SIGKILL);
    const int exitCode = waitForEnd(child);
    if (!ended)
        return std::nullopt;
    return exitCode;
}

int runToEnd(const fs::path& program, const std::vector<std::string>& arguments) {
    // Standard output is handed on as it is: whatever this process buffered goes first.
    (void)std::fflush(stdout);
    return waitForEnd(start(program, arguments, nullptr, nullptr));
}

void swapPrograms(const fs::path& installed, const fs::path& staged, const fs::path&,
                  const std::string& name) {
    std::error_code error;
    // The rename is one step, so `installed` names either the old or the new program at any
    // moment. It works only within one file system, which is why replaceUpdater stages the copy
    // beside the installed program.
    fs::rename(staged, installed, error);
    if (error)
        throw folderFailure(installed, error.message(), name);
}

// One rename replaces the running program here: nothing is ever put aside, and a file of
// that name beside the program is someone else's.
void removeAsideProgram(const fs::path&) noexcept {}

} // namespace zorva
