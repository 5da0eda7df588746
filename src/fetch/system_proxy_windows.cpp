// Windows keeps the user's proxy in its own settings, which libcurl does not read: they are
// asked of WinHTTP, automatic configuration (detection or a script's address) first, then
// the proxy set by hand, as the system's own programs do.
#include "system_proxy.h"

#include <curl/curl.h>

#include <windows.h>

#include <winhttp.h> // after windows.h, whose types it uses

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zorva {

namespace {

// WinHTTP leaves these texts for the caller to release with GlobalFree, not with delete.
struct GlobalFreeText {
    void operator()(wchar_t* text) const noexcept { (void)GlobalFree(text); }
};
// A text that WinHTTP allocated for its caller.
using GlobalText = std::unique_ptr<wchar_t, GlobalFreeText>;

struct InternetHandleClose {
    void operator()(void* handle) const noexcept { (void)WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

struct CurlUrlCleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

struct CurlTextFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

// The proxy settings of the user this process runs as.
struct UserSettings {
    // The defaults stand for a user without any proxy settings, which is also what a failed read
    // gives.
    bool autoDetect = false;
    GlobalText autoConfigUrl;
    GlobalText proxy;
    GlobalText bypass;
};

// What automatic configuration said of a URL; undecided when it found no script or the
// script failed, and the proxy set by hand then holds.
struct AutomaticAnswer {
    // Decided without a proxy means a direct connection, and the proxy set by hand is then not
    // consulted.
    bool decided = false;
    std::optional<SystemProxy> proxy;
};

std::string narrowText(const wchar_t* text) {
    if (!text || !*text)
        return {};
    // The length -1 makes the count include the closing zero: "abc" gives 4, the buffer holds 4
    // and the resize leaves 3. A failure gives 0 and ends as an empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return narrow;
}

std::wstring wideText(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> splitAt(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    std::size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos) {
        const std::size_t end = text.find_first_of(separators, start);
        // For the last piece end is npos, so the length exceeds what is left and substr takes the
        // rest; the next search from npos then ends the loop. Runs of separators yield no empty
        // pieces.
        pieces.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(separators, end);
    }
    return pieces;
}

// libcurl reads these itself; names of the environment are case-insensitive on Windows.
bool environmentNamesProxy() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) {
        // A variable set to nothing counts as not set, so the system's settings still apply.
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

UserSettings readUserSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    // The three texts pass into owners here, so they are freed with the settings and must not be
    // freed through config.
    return UserSettings{config.fAutoDetect != FALSE, GlobalText(config.lpszAutoConfigUrl),
                        GlobalText(config.lpszProxy), GlobalText(config.lpszProxyBypass)};
}

std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    const CurlText owned(text);
    return owned.get();
}

std::string schemeOf(const std::string& address) {
    const CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return {};
    return lowerCase(urlPart(url.get(), CURLUPART_SCHEME));
}

AutomaticAnswer askAutomaticConfiguration(const UserSettings& settings, const std::string& url,
                                          const std::string& scheme) {
    const InternetHandle session(WinHttpOpen(L"zorvaupdater-cpp", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return {};
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (settings.autoConfigUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigUrl.get();
    }
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.get(), wideText(url).c_str(), &options, &info))
        return {};
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !proxy)
        return AutomaticAnswer{true, std::nullopt};
    return AutomaticAnswer{true, SystemProxy{proxyForScheme(narrowText(proxy.get()), scheme),
                                             noProxyFromBypassList(narrowText(bypass.get()))}};
}

bool isOctet(const std::string& text) {
    // The tests run in this order so that std::stoi sees one to three digits only and can neither
    // throw nor overflow.
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; }) &&
           std::stoi(text) <= 255;
}

// "10.*", "192.168.*" or "192.168.1.*" (trailing octets all '*') as an address range:
// "10.0.0.0/8"; empty for anything else.
std::string ipv4Range(const std::string& entry) {
    const std::vector<std::string> octets = splitAt(entry, ".");
    // splitAt merges neighbouring dots, so the dots are counted as well: "10..*" gives two pieces
    // but has two dots, and is refused.
    const auto dots = static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '.'));
    if (octets.size() < 2 || octets.size() > 4 || dots + 1 != octets.size())
        return {};
    std::size_t fixed = 0;
    while (fixed < octets.size() && isOctet(octets[fixed]))
        ++fixed;
    // Refuses an entry that starts with no octet, a full address without a '*', and a number after
    // a '*', as in "10.*.3".
    if (fixed == 0 || fixed == octets.size() ||
        !std::all_of(octets.begin() + static_cast<std::ptrdiff_t>(fixed), octets.end(),
                     [](const std::string& octet) { return octet == "*"; }))
        return {};
    std::string range;
    for (std::size_t index = 0; index < 4; ++index)
        range += (index < fixed ? octets[index] : "0") + (index < 3 ? "." : "");
    return range + "/" + std::to_string(8 * fixed);
}

bool isIpv4Address(const std::string& entry) {
    const std::vector<std::string> octets = splitAt(entry, ".");
    return octets.size() == 4 && std::count(entry.begin(), entry.end(), '.') == 3 &&
           std::all_of(octets.begin(), octets.end(), isOctet);
}

// Hex digits and colons, perhaps an IPv4 address at the end: no host name, and no port.
bool isIpv6Address(const std::string& entry) {
    return std::count(entry.begin(), entry.end(), ':') >= 2 &&
           std::all_of(entry.begin(), entry.end(), [](unsigned char c) {
               return std::isxdigit(c) != 0 || c == ':' || c == '.';
           });
}

// "[::1]" as "::1"; anything else as it is.
std::string withoutBrackets(const std::string& entry) {
    const bool bracketed = entry.size() > 2 && entry.front() == '[' && entry.back() == ']';
    return bracketed ? entry.substr(1, entry.size() - 2) : entry;
}

// The entry as libcurl's list writes it, when libcurl would bypass exactly the hosts it names;
// none otherwise, and those hosts then go through the proxy. libcurl takes a host name for
// itself and every name below it, an entry for every scheme and port, and has no "<local>":
// only addresses and address ranges are exact. An IPv4 address is written as a range of one,
// which no host name can end in.
std::optional<std::string> exactNoProxyName(const std::string& entry) {
    if (isIpv4Address(entry))
        return entry + "/32";
    if (isIpv6Address(withoutBrackets(entry)))
        return withoutBrackets(entry);
    const std::string range = ipv4Range(entry);
    return range.empty() ? std::nullopt : std::optional<std::string>(range);
}

} // namespace

std::string proxyForScheme(const std::string& proxyList, const std::string& scheme) {
    std::string unnamed;
    for (const std::string& entry : splitAt(proxyList, "; \t")) {
        const std::size_t equals = entry.find('=');
        // The first entry without a scheme is only remembered, because a later one may name the
        // scheme. "proxy:80;https=secure:81" gives "secure:81" for https and "proxy:80" for http.
        if (equals == std::string::npos) {
            if (unnamed.empty())
                unnamed = entry;
        } else if (lowerCase(entry.substr(0, equals)) == scheme) {
            return entry.substr(equals + 1);
        }
    }
    return unnamed;
}

std::string noProxyFromBypassList(const std::string& bypassList) {
    std::string list;
    for (const std::string& entry : splitAt(bypassList, ";, \t\r\n")) {
        // libcurl takes "*" as everything only when it is the whole list.
        if (entry == "*")
            return "*";
        if (const std::optional<std::string> name = exactNoProxyName(entry))
            list += (list.empty() ? "" : ",") + *name;
    }
    return list;
}

std::optional<SystemProxy> systemProxyFor(const std::string& url) {
    if (environmentNamesProxy())
        return std::nullopt;
    const UserSettings settings = readUserSettings();
    const std::string scheme = schemeOf(url);
    if (settings.autoDetect || settings.autoConfigUrl) {
        AutomaticAnswer answer = askAutomaticConfiguration(settings, url, scheme);
        if (answer.decided)
            return std::move(answer.proxy);
    }
    if (!settings.proxy)
        return std::nullopt;
    const std::string proxy = proxyForScheme(narrowText(settings.proxy.get()), scheme);
    if (proxy.empty())
        return std::nullopt;
    return SystemProxy{proxy, noProxyFromBypassList(narrowText(settings.bypass.get()))};
}

} // namespace zorva
