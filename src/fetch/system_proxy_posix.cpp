// POSIX systems keep the user's proxy in the environment, which libcurl reads itself.
#include "system_proxy.h"

namespace zorva {

std::optional<SystemProxy> systemProxyFor(const std::string&) { return std::nullopt; }

} // namespace zorva
