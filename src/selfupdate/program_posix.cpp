// POSIX: programs started with posix_spawn, the running program found through /proc, and a
// swap in one rename, since a running program's file may be replaced while it runs.
#include "own_folder.h"
#include "selfupdate.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace zorva {

const char* const buildPlatform = ZORVA_BUILD_PLATFORM;

namespace {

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

Failure startFailure(const fs::path& program, int error) {
    return Failure("Unable to start " + narrowFromPath(program) + ": " + std::strerror(error));
}

pid_t start(const fs::path& program, const std::vector<std::string>& arguments,
            posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int error = posix_spawn(&child, program.c_str(), actions, nullptr, argv.data(), environ);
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
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

} // namespace

fs::path runningProgramPath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw Failure("Unable to find the running program: " + error.message());
    return path;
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
    const pid_t child = start(program, arguments, actions.get());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return exitCodeOf(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)kill(child, SIGKILL);
    (void)waitForEnd(child);
    return std::nullopt;
}

int runToEnd(const fs::path& program, const std::vector<std::string>& arguments) {
    // Standard output is handed on as it is: whatever this process buffered goes first.
    (void)std::fflush(stdout);
    return waitForEnd(start(program, arguments, nullptr));
}

void swapPrograms(const fs::path& installed, const fs::path& staged, const fs::path&,
                  const std::string& name) {
    std::error_code error;
    fs::rename(staged, installed, error);
    if (error)
        throw folderFailure(installed, error.message(), name);
}

} // namespace zorva
