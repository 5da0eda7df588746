#pragma once
// The loopback HTTP(S) server of the integration tests (http_server.py beside this
// file), run as a child process for the lifetime of its owner.

#include "common.h"
#include "test_support.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorva::test {

// A certificate and its key, both PEM files; empty paths mean plain HTTP.
struct Tls {
    fs::path certificate;
    fs::path key;
};

// Serves the files under `root` on 127.0.0.1. Besides the files it answers a few
// special paths: /status/<code>, /redirect/<code>?to=<location>,
// /slow/<bytes>?chunk=<n>&delay=<seconds> and /stall?bytes=<n>. Files carry validators,
// honour range requests and misbehave as a "<name>.faults" file beside them says, one line
// per request (see http_server.py).
class LoopbackServer {
public:
    explicit LoopbackServer(const fs::path& root, const Tls& tls = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:PORT/" ("https://" when serving TLS), with the trailing slash.
    std::string url() const;
    std::uint16_t port() const { return listeningPort; }
    // One line per request received so far: the request line, a tab, the User-Agent.
    std::vector<std::string> requests() const;
    // One line per request received so far: the request line, its Range header and its
    // If-Range header, separated by tabs (empty when absent).
    std::vector<std::string> requestRanges() const;
    // One line per file body sent whole so far: the request line, the bytes and the seconds
    // from the first to the last, separated by tabs. The socket's buffers take some of the
    // body before the client does, so a body several times their size shows the client's pace.
    std::vector<std::string> bodies() const;

private:
    TempDir scratch;
    fs::path logPath;
    bool secure;
    pid_t child = -1;
    std::uint16_t listeningPort = 0;
};

} // namespace zorva::test
