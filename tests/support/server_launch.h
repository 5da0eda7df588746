#pragma once
// Inside the test support: what starting the loopback server needs on every platform.

#include "loopback_server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorva::test::detail {

// Beside the request log: the log of each request's Range and If-Range headers.
inline constexpr char rangeLogSuffix[] = ".ranges";
// Beside the request log: the log of each whole body sent, its bytes and its seconds.
inline constexpr char bodyLogSuffix[] = ".bodies";

// The command line of http_server.py; the paths are as the server's own system names them.
std::vector<std::string> serverArguments(const std::string& root, const std::string& log,
                                         const Tls& tls);

// The port of the server's first line, "PORT <n>"; 0 when the line is anything else.
std::uint16_t portFromAnnouncement(const std::string& line);

} // namespace zorva::test::detail
