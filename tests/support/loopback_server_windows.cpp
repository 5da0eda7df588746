// The loopback server under Wine: a host process, started through the host's shell (see
// process_windows.cpp), which writes its process id and its announcement into files.
#include "loopback_server.h"
#include "server_launch.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zorva::test {
namespace {

const std::chrono::seconds startupLimit{30};

std::string waitForLine(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + startupLimit;
    for (;;) {
        const std::string text = fs::exists(file) ? readFile(file) : std::string();
        const size_t end = text.find('\n');
        if (end != std::string::npos)
            return text.substr(0, end);
        if (std::chrono::steady_clock::now() > deadline)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// No process id (0) would address the whole process group. A server whose test crashed
// ends by itself once it is orphaned.
void stop(pid_t process) {
    if (process > 0)
        (void)runOnHost({"/bin/kill", "-KILL", std::to_string(process)}, true);
}

Tls onHost(const Tls& tls) {
    if (tls.certificate.empty())
        return tls;
    return {hostPath(tls.certificate), hostPath(tls.key)};
}

} // namespace

LoopbackServer::LoopbackServer(const fs::path& root, const Tls& tls)
    : logPath(scratch / "requests.log"), secure(!tls.certificate.empty()) {
    writeFile(logPath, "");
    const fs::path pidFile = scratch / "pid";
    const fs::path announcementFile = scratch / "announcement";
    std::vector<std::string> command{"/bin/sh", "-c",
                                     R"(echo $$ >"$0"; out=$1; shift; exec "$@" >"$out")",
                                     hostPath(pidFile), hostPath(announcementFile)};
    for (const std::string& argument :
         detail::serverArguments(hostPath(root), hostPath(logPath), onHost(tls)))
        command.push_back(argument);
    (void)runOnHost(std::move(command), false);
    const std::string announcement = waitForLine(announcementFile);
    child = static_cast<pid_t>(std::stol("0" + waitForLine(pidFile)));
    listeningPort = detail::portFromAnnouncement(announcement);
    if (listeningPort == 0) {
        stop(child);
        throw std::runtime_error("loopback server did not start: \"" + announcement + "\"");
    }
}

LoopbackServer::~LoopbackServer() { stop(child); }

} // namespace zorva::test
