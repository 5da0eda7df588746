// The loopback server as a child process of the test, announcing its port on a pipe.
#include "loopback_server.h"
#include "server_launch.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace zorva::test {

namespace {

const std::chrono::seconds startupLimit{30};

// One end of a pipe, closed when its owner goes.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor) : fd(descriptor) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd; }
    // Setting fd to -1 makes the destructor do nothing after an early reset, so a number the
    // system has since reused is not closed.
    void reset() {
        if (fd >= 0)
            (void)close(fd);
        fd = -1;
    }

private:
    int fd;
};

// Runs in the forked child: output becomes the standard output that carries the port line, and
// argv borrows the strings of arguments, which must live until execv.
[[noreturn]] void becomeServer(std::vector<std::string> arguments, int output) {
    (void)dup2(output, STDOUT_FILENO);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    (void)execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers copied from the test process.
    _exit(127);
}

// Reads the server's first line, giving up once `limit` has passed.
std::string readFirstLine(int input, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        // Recomputed for each byte, so that slow output cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd request{input, POLLIN, 0};
        if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0)
            return line;
        char byte = 0;
        if (read(input, &byte, 1) != 1 || byte == '\n')
            return line;
        line += byte;
    }
}

void stop(pid_t process) {
    (void)kill(process, SIGKILL);
    // Collects the killed child, which would otherwise stay as a zombie.
    int status = 0;
    (void)waitpid(process, &status, 0);
}

} // namespace

LoopbackServer::LoopbackServer(const fs::path& root, const Tls& tls)
    : logPath(scratch / "requests.log"), secure(!tls.certificate.empty()) {
    writeFile(logPath, "");
    std::vector<std::string> arguments =
        detail::serverArguments(root.string(), logPath.string(), tls);
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    OwnedDescriptor input(ends[0]);
    OwnedDescriptor output(ends[1]);
    child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        becomeServer(std::move(arguments), output.get());
    // While the parent kept its write end open, a server that died would cause no end of file, and
    // the read would last the full 30 seconds.
    output.reset();
    const std::string announcement = readFirstLine(input.get(), startupLimit);
    listeningPort = detail::portFromAnnouncement(announcement);
    if (listeningPort == 0) {
        // The destructor does not run for a constructor that throws, so the child is ended here.
        stop(child);
        throw std::runtime_error("loopback server did not start: \"" + announcement + "\"");
    }
}

LoopbackServer::~LoopbackServer() { stop(child); }

} // namespace zorva::test
