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
// '*' wildcard, "<local>" for host names without a dot, and a scheme or a port that narrows
// an entry) as libcurl's list. An entry libcurl cannot express exactly is left out, so its
// hosts go through the proxy: only "*" alone, IPv4 and IPv6 addresses ("10.1.2.3/32",
// "::1") and IPv4 ranges whose trailing octets are '*' ("10.0.0.0/8") remain, since libcurl
// also takes every name below a host name, every port and scheme, and has no "<local>".
std::string noProxyFromBypassList(const std::string& bypassList);

} // namespace zorva
