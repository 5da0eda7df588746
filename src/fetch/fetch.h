#pragma once
// Bringing one published file to a local path: over HTTP(S) through a part file, or
// by copying it from a local source directory.

#include "common.h"

#include <chrono>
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
    // Throws "Unable to initialize CURL", "Unable to create file: <part path>",
    // "Download failed for <url>: <libcurl text>" or the "rename" file-system failure.
    void downloadFile(const std::string& url, const fs::path& destination) const;

    // A transfer slower than 1 byte per second for this long is abandoned.
    void setStallTimeout(std::chrono::seconds timeout) { stallTimeout = timeout; }

private:
    std::chrono::seconds stallTimeout{60};
};

// Puts the published file at `destination`. With a source directory the file of the
// same name (the destination's last component) is copied from there, unless it already is
// the destination file, and the url is not used; otherwise it is downloaded.
// Throws "Local source file not found: <source>", the "exists" and "copy_file"
// file-system failures, or whatever downloadFile throws.
void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination);

} // namespace zorva
