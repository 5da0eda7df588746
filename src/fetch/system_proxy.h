#pragma once
// Inside fetch: the proxy the user has set in the system's own settings, for systems whose
// settings libcurl does not read itself.

#include <optional>
#include <string>

namespace zorva {

// What a transfer hands libcurl: the proxy (CURLOPT_PROXY) and the hosts that bypass it
// (CURLOPT_NOPROXY, comma-separated).
struct SystemProxy {
    std::string proxy;
    std::string noProxy;
};

// The proxy the system's settings give for `url`; none when the transfer should go as
// libcurl decides by itself: when the environment names a proxy or its exceptions (libcurl
// reads those), when the settings say to connect directly, and always on POSIX systems.
// In system_proxy_<platform>.cpp; never throws.
std::optional<SystemProxy> systemProxyFor(const std::string& url);

// Windows only. The entry of a system proxy list ("host:port", or "scheme=host:port" entries
// separated by ';' or spaces) that serves `scheme`: its own entry, else the one named for no
// scheme; empty when there is neither.
std::string proxyForScheme(const std::string& proxyList, const std::string& scheme);

// Windows only. The system's bypass list (entries separated by ';', ',' or spaces, with the
// '*' wildcard and "<local>" for host names without a dot) as libcurl's list of host names
// and address ranges. `host` is the host of the URL the list is for: "<local>" bypasses it
// when it has no dot, and "localhost" always. Entries libcurl cannot express (a '*' other
// than a leading "*." or the trailing octets of an IPv4 address) are left out, so those hosts
// go through the proxy.
std::string noProxyFromBypassList(const std::string& bypassList, const std::string& host);

} // namespace zorva
