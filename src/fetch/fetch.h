#pragma once
// Bringing one published file to a local path: over HTTP(S) through a part file, or
// by copying it from a local source directory.

#include "common.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zorva {

// Owns libcurl's process-wide initialisation for its lifetime; downloads go through it.
class Downloader {
public:
    // Throws "curl_global_init failed".
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads `url` to `destination` through `destination` + ".part"; only a complete,
    // successful transfer replaces the destination, and a failed one leaves no part file.
    // At most `maxRedirects` redirects are followed. With a size limit, a body larger than
    // it is abandoned as soon as it is known to be, before it fills the disk.
    // Throws "Unable to initialize CURL", "Unable to create file: <part path>",
    // "Download failed for <url>: <libcurl text>",
    // "Download failed for <url>: larger than the limit of <limit> bytes" or the "rename"
    // file-system failure.
    void downloadFile(const std::string& url, const fs::path& destination,
                      std::optional<std::uintmax_t> sizeLimit = std::nullopt) const;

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
// the destination file, and the url is not used; otherwise it is downloaded, within the
// size limit when one is given.
// Throws "Local source file not found: <source>", the "exists" and "copy_file"
// file-system failures, or whatever downloadFile throws.
void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination,
               std::optional<std::uintmax_t> sizeLimit = std::nullopt);

} // namespace zorva
