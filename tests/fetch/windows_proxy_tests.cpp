// The proxy the user set in the system's settings, on Windows: how its lists become
// libcurl's, and downloads that go through a loopback proxy set in the registry, or around
// it when the bypass list, an automatic configuration script or the environment says so.
#include "fetch.h"
#include "loopback_server.h"
#include "system_proxy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zorva::test {
namespace {

// Entries are separated by semicolons or spaces. One marked with the scheme, in either letter
// case, applies to that scheme, and an unmarked one serves any scheme, so "ftp=files:21;any:8080"
// gives "any:8080" for http. Of several unmarked entries the first is taken, and when nothing fits
// the result is empty.
TEST(SystemProxyLists, ProxyListEntryForTheScheme) {
    struct Case {
        const char* list;
        const char* scheme;
        const char* proxy;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", "http", "127.0.0.1:3128"},
        {"127.0.0.1:3128", "https", "127.0.0.1:3128"},
        {"http=web:80;https=secure:443", "https", "secure:443"},
        {"http=web:80;https=secure:443", "http", "web:80"},
        {"HTTPS=secure:443 any:8080", "https", "secure:443"},
        {"ftp=files:21;any:8080", "http", "any:8080"},
        {"first:1;second:2", "http", "first:1"},
        {"ftp=files:21", "https", ""},
        {"", "http", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " for " + c.scheme);
        EXPECT_EQ(proxyForScheme(c.list, c.scheme), c.proxy);
    }
}

// libcurl takes a host name for itself and every name below it, each entry for every scheme
// and port, and knows no "<local>": such entries are left out and their hosts go through the
// proxy. Addresses and address ranges are exact; an address is a range of one, which no host
// name can end in.
TEST(SystemProxyLists, BypassListBecomesLibcurlsNoProxyList) {
    struct Case {
        const char* bypass;
        const char* noProxy;
    };
    const Case cases[] = {
        {"", ""},
        {"10.1.2.3, 192.168.0.1  127.0.0.1;\t10.0.0.1",
         "10.1.2.3/32,192.168.0.1/32,127.0.0.1/32,10.0.0.1/32"},
        {"10.*;192.168.*;172.16.5.*;10.*.*.*",
         "10.0.0.0/8,192.168.0.0/16,172.16.5.0/24,10.0.0.0/8"},
        {"::1;[fe80::1];::ffff:10.1.2.3", "::1,fe80::1,::ffff:10.1.2.3"},
        {"a.example;*;b.example", "*"},
        // Each entry libcurl would widen, beside its exact twin.
        {"intranet.example;10.1.2.3", "10.1.2.3/32"},
        {"*.example.com, other.org  third.net;10.1.*", "10.1.0.0/16"},
        {"intranet:8080;10.1.2.3:8080;[::1]:8080;10.1.2.3", "10.1.2.3/32"},
        {"http://proxied.example:8080;https://secure.example;http://10.1.2.3;10.1.2.4",
         "10.1.2.4/32"},
        {"<local>;<LOCAL>;127.0.0.1", "127.0.0.1/32"},
        {"*example*;host*;10.*.1.*;300.*;10..*;<-loopback>;10.1.2.3.4;fe80::1%1;kept", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bypass);
        EXPECT_EQ(noProxyFromBypassList(c.bypass), c.noProxy);
    }
}

// HKEY is itself a pointer type, so the owner below strips the pointer to name the type that
// unique_ptr manages.
struct KeyClose {
    void operator()(HKEY key) const { (void)RegCloseKey(key); }
};
using KeyOwner = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// The connection settings of the current user as the system's settings page writes them,
// the record WinHTTP reads; the earlier record comes back when the owner goes.
class UserConnectionSettings {
public:
    // Flags of the record.
    static constexpr DWORD direct = 1, manualProxy = 2, configScript = 4;

    // The earlier record has to be read before the new one is written, or there would be nothing
    // to put back. If the key can't be opened, the constructor throws before changing anything,
    // and the destructor then doesn't run.
    UserConnectionSettings(DWORD flags, const std::string& proxy, const std::string& bypass,
                           const std::string& scriptUrl) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &opened, nullptr) != ERROR_SUCCESS)
            throw Failure("cannot open the connection settings");
        // From here the key is closed even if a later step of the constructor throws.
        key.reset(opened);
        DWORD size = 0;
        // With no buffer the call only reports the size, which the second call needs. Failure here
        // leaves `earlier` unset, and the destructor takes that as no record to restore.
        if (RegQueryValueExW(key.get(), valueName, nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS) {
            earlier.emplace(size, '\0');
            (void)RegQueryValueExW(key.get(), valueName, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(earlier->data()), &size);
        }
        write(record(flags, proxy, bypass, scriptUrl));
    }
    // Members are destroyed after this body, so the key is still open for the write or the
    // deletion. Without an earlier record the value is deleted, so the test's proxy doesn't stay
    // behind as the user's setting.
    ~UserConnectionSettings() {
        if (earlier)
            write(*earlier);
        else
            (void)RegDeleteValueW(key.get(), valueName);
    }
    // A copy would restore the record a second time, possibly while the other owner's settings are
    // still needed.
    UserConnectionSettings(const UserConnectionSettings&) = delete;
    UserConnectionSettings& operator=(const UserConnectionSettings&) = delete;

private:
    static constexpr const wchar_t* keyPath =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* valueName = L"DefaultConnectionSettings";

    // Copies the number in the machine's byte order, least significant byte first on Windows: 3
    // becomes 03 00 00 00.
    static void addNumber(std::string& bytes, DWORD number) {
        char raw[sizeof number];
        std::memcpy(raw, &number, sizeof number);
        bytes.append(raw, sizeof raw);
    }
    static void addText(std::string& bytes, const std::string& text) {
        addNumber(bytes, static_cast<DWORD>(text.size()));
        bytes += text;
    }
    // Version, change counter, flags, then the proxy, the bypass list and the script's
    // address, each a length and its bytes, then the detection state the system keeps.
    static std::string record(DWORD flags, const std::string& proxy, const std::string& bypass,
                              const std::string& scriptUrl) {
        // With three empty texts the record is 12 + 12 + 32 = 56 bytes long, and each text adds
        // its own length.
        std::string bytes;
        addNumber(bytes, 0x46);
        addNumber(bytes, 1);
        addNumber(bytes, flags);
        addText(bytes, proxy);
        addText(bytes, bypass);
        addText(bytes, scriptUrl);
        bytes.append(32, '\0');
        return bytes;
    }
    // Serves both the constructor and the destructor. The size comes from the string, not from a
    // terminator, because the record is full of zero bytes.
    void write(const std::string& bytes) const {
        (void)RegSetValueExW(key.get(), valueName, 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    }

    KeyOwner key;
    // Unset means the value did not exist, which differs from a value that existed with no bytes.
    std::optional<std::string> earlier;
};

// One variable of the process's environment, removed again when the owner goes.
class EnvironmentVariable {
public:
    // A null name makes the object do nothing, so table rows without a variable can go through the
    // same code as the others.
    EnvironmentVariable(const char* variableName, const char* value) : name(variableName) {
        if (name)
            (void)_putenv_s(name, value);
    }
    ~EnvironmentVariable() {
        // In the Windows runtime an empty value removes the variable instead of leaving it defined
        // as empty.
        if (name)
            (void)_putenv_s(name, "");
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the text has to outlive the object. The callers pass string
    // literals or null.
    const char* name;
};

TEST(WindowsSystemProxy, DownloadsGoThroughTheUsersProxyUnlessBypassed) {
    const TempDir site;
    const TempDir proxySite;
    const TempDir scriptSite;
    writeFile(site / "1.7z", "direct");
    // The loopback proxy answers an absolute request from its own folder.
    writeFile(proxySite / "1.7z", "through the proxy");
    const LoopbackServer origin(site.path());
    const LoopbackServer proxy(proxySite.path());
    const LoopbackServer scripts(scriptSite.path());
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    writeFile(scriptSite / "proxy.pac",
              "function FindProxyForURL(url, host) { return \"PROXY " + proxyAddress + "\"; }");
    writeFile(scriptSite / "direct.pac",
              "function FindProxyForURL(url, host) { return \"DIRECT\"; }");
    const std::string url = origin.url() + "1.7z";
    const std::string agent = "\tzorvaupdater-cpp/3.0";

    struct Case {
        const char* what;
        DWORD flags;
        const char* bypass;
        const char* script;          // served by `scripts`; none when empty
        const char* environmentName; // with the value 127.0.0.1
        bool throughProxy;
    };
    using Settings = UserConnectionSettings;
    const Case cases[] = {
        {"manual proxy", Settings::manualProxy, "*.example.invalid;<local>", "", nullptr, true},
        {"manual proxy, host in the bypass list", Settings::manualProxy,
         "example.invalid;127.0.0.1", "", nullptr, false},
        {"manual proxy, address range in the bypass list", Settings::manualProxy, "127.0.0.*", "",
         nullptr, false},
        {"manual proxy, the host's address for another port", Settings::manualProxy, "127.0.0.1:1",
         "", nullptr, true},
        {"manual proxy, the host's address for another scheme", Settings::manualProxy,
         "https://127.0.0.1", "", nullptr, true},
        {"proxy recorded but not in use", Settings::direct, "", "", nullptr, false},
        {"configuration script naming the proxy", Settings::configScript, "", "proxy.pac", nullptr,
         true},
        {"configuration script saying direct, over the manual proxy",
         Settings::manualProxy | Settings::configScript, "", "direct.pac", nullptr, false},
        {"environment's exceptions over the system's proxy", Settings::manualProxy, "", "",
         "NO_PROXY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir install;
        const std::string scriptUrl = *c.script ? scripts.url() + c.script : "";
        const std::size_t proxyBefore = proxy.requests().size();
        const std::size_t originBefore = origin.requests().size();
        {
            const Settings settings(c.flags | Settings::direct, proxyAddress, c.bypass, scriptUrl);
            const EnvironmentVariable environment(c.environmentName, "127.0.0.1");
            Downloader().downloadFile(url, install / "1.7z");
        }
        EXPECT_EQ(readFile(install / "1.7z"), c.throughProxy ? "through the proxy" : "direct");
        const std::vector<std::string> proxied = proxy.requests();
        const std::vector<std::string> direct = origin.requests();
        EXPECT_EQ(std::vector<std::string>(
                      proxied.begin() + static_cast<std::ptrdiff_t>(proxyBefore), proxied.end()),
                  c.throughProxy ? std::vector<std::string>{"GET " + url + " HTTP/1.1" + agent}
                                 : std::vector<std::string>{});
        EXPECT_EQ(std::vector<std::string>(
                      direct.begin() + static_cast<std::ptrdiff_t>(originBefore), direct.end()),
                  c.throughProxy ? std::vector<std::string>{}
                                 : std::vector<std::string>{"GET /1.7z HTTP/1.1" + agent});
    }
}

} // namespace
} // namespace zorva::test
