#include "loopback_server.h"

#include <charconv>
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
    void reset() {
        if (fd >= 0)
            (void)close(fd);
        fd = -1;
    }

private:
    int fd;
};

std::vector<std::string> serverArguments(const fs::path& root, const fs::path& log,
                                         const Tls& tls) {
    std::vector<std::string> arguments{
        ZORVA_PYTHON, fs::path(ZORVA_TEST_SUPPORT_DIR) / "http_server.py", "--root", root, "--log",
        log};
    if (!tls.certificate.empty())
        arguments.insert(arguments.end(), {"--tls-cert", tls.certificate, "--tls-key", tls.key});
    return arguments;
}

[[noreturn]] void becomeServer(std::vector<std::string> arguments, int output) {
    (void)dup2(output, STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    (void)execv(argv[0], argv.data());
    _exit(127);
}

// Reads the server's first line, giving up once `limit` has passed.
std::string readFirstLine(int input, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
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

std::uint16_t portFromAnnouncement(const std::string& line) {
    const std::string prefix = "PORT ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::uint16_t port = 0;
    (void)std::from_chars(line.data() + prefix.size(), line.data() + line.size(), port);
    return port;
}

void stop(pid_t process) {
    (void)kill(process, SIGKILL);
    int status = 0;
    (void)waitpid(process, &status, 0);
}

} // namespace

LoopbackServer::LoopbackServer(const fs::path& root, Tls tls)
    : logPath(scratch / "requests.log"), secure(!tls.certificate.empty()) {
    writeFile(logPath, "");
    std::vector<std::string> arguments = serverArguments(root, logPath, tls);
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
    output.reset();
    const std::string announcement = readFirstLine(input.get(), startupLimit);
    listeningPort = portFromAnnouncement(announcement);
    if (listeningPort == 0) {
        stop(child);
        throw std::runtime_error("loopback server did not start: \"" + announcement + "\"");
    }
}

LoopbackServer::~LoopbackServer() { stop(child); }

std::string LoopbackServer::url() const {
    return std::string(secure ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(listeningPort) + "/";
}

std::vector<std::string> LoopbackServer::requests() const { return linesOf(readFile(logPath)); }

} // namespace zorva::test
