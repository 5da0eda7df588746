/*
 * Holds what both ways of starting the server share: building its command line, reading the port
 * it announces and reading its logs back. The suffix constants tie these together, since the log
 * accessors must append to the log path what the command line appended.
 */
#include "loopback_server.h"
#include "server_launch.h"

#include <charconv>

namespace zorva::test {

namespace detail {

std::vector<std::string> serverArguments(const std::string& root, const std::string& log,
                                         const Tls& tls) {
    std::vector<std::string> arguments{
        ZORVA_PYTHON,  std::string(ZORVA_TEST_SUPPORT_DIR) + "/http_server.py",
        "--root",      root,
        "--log",       log,
        "--range-log", log + rangeLogSuffix,
        "--body-log",  log + bodyLogSuffix};
    if (!tls.certificate.empty())
        arguments.insert(arguments.end(),
                         {"--tls-cert", tls.certificate.string(), "--tls-key", tls.key.string()});
    return arguments;
}

std::uint16_t portFromAnnouncement(const std::string& line) {
    const std::string prefix = "PORT ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return 0;
    // Stays 0 when no digits follow the prefix or the number exceeds 65535, because from_chars
    // leaves the value alone on failure; "PORT 8080" gives 8080.
    std::uint16_t port = 0;
    (void)std::from_chars(line.data() + prefix.size(), line.data() + line.size(), port);
    return port;
}

} // namespace detail

std::string LoopbackServer::url() const {
    return std::string(secure ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(listeningPort) + "/";
}

std::vector<std::string> LoopbackServer::requests() const { return linesOf(readFile(logPath)); }

std::vector<std::string> LoopbackServer::requestRanges() const {
    fs::path rangeLog = logPath;
    // += adds no separator, so "requests.log" becomes "requests.log.ranges" beside it.
    rangeLog += detail::rangeLogSuffix;
    return linesOf(readFile(rangeLog));
}

std::vector<std::string> LoopbackServer::bodies() const {
    fs::path bodyLog = logPath;
    bodyLog += detail::bodyLogSuffix;
    return linesOf(readFile(bodyLog));
}

} // namespace zorva::test
