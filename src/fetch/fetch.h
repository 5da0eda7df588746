#pragma once
// Bringing one published file to a local path: over HTTP(S) through a part file, or
// by copying it from a local source directory.

#include "common.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorva {

// What a release states about a published file's content.
struct ExpectedContent {
    std::string label;                 // names the file in messages: "Modpak base.7z"
    std::optional<std::uint64_t> size; // bytes
    std::optional<std::string> sha256; // 64 lower-case hexadecimal digits
};

// What a fetched file is held to; by default it is taken as it comes.
struct FetchRules {
    // A manifest: abandoned as soon as it is known to be larger, before it fills the disk.
    std::optional<std::uintmax_t> sizeLimit;
    // A modpak whose entry states its content: checked on the bytes as they are written,
    // so the checked bytes are the applied bytes. More bytes than the stated size end the
    // transfer at once; a file of another size or digest is never put in place.
    std::optional<ExpectedContent> expected;
    // Told, as the body arrives, how many bytes have come of how many (0 when the server does
    // not say); returning false abandons the transfer, which then fails.
    std::function<bool(std::uint64_t received, std::uint64_t expected)> progress = nullptr;
};

// Owns libcurl's process-wide initialisation for its lifetime; downloads go through it.
class Downloader {
public:
    // Throws "curl_global_init failed".
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads `url` to `destination` through `destination` + ".part"; only a complete,
    // successful transfer that keeps the rules replaces the destination, and a failed one
    // leaves no part file. At most `maxRedirects` redirects are followed.
    // Throws "Unable to initialize CURL", "Unable to create file: <part path>",
    // "Download failed for <url>: <libcurl text>",
    // "Download failed for <url>: larger than the limit of <limit> bytes",
    // "<label> is larger than its published size of <size> bytes",
    // "<label> has <received> bytes, not its published size of <size> bytes",
    // "<label> has SHA-256 <received>, not its published <sha256>", or the "rename"
    // file-system failure.
    void downloadFile(const std::string& url, const fs::path& destination,
                      const FetchRules& rules = {}) const;

    // A redirect loop would otherwise be followed for ever, each hop restarting the clock
    // that abandons a stalled transfer.
    static constexpr long maxRedirects = 10;

    // A transfer slower than 1 byte per second for this long is abandoned.
    void setStallTimeout(std::chrono::seconds timeout) { stallTimeout = timeout; }

private:
    std::chrono::seconds stallTimeout{60};
};

// Puts the published file at `destination`. With a source directory the file of the
// same name (the destination's last component) is copied from there, unless it already is
// the destination file, and the url is not used; otherwise it is downloaded. Expected
// content is checked on either road; a copy that is checked goes through the part file.
// Throws "Local source file not found: <source>", the "exists" and "copy_file"
// file-system failures, "Unable to open file: <source>", "Unable to create file: <part>",
// "Unable to write file: <part>", the content failures of downloadFile, or whatever
// downloadFile throws.
void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination, const FetchRules& rules = {});

} // namespace zorva
