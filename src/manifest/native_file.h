#pragma once
// Inside the manifest library: C stream files opened by their native path, and the
// forcing of written bytes to disk, which differ per platform.

#include "common.h"

#include <cstdio>
#include <memory>

namespace zorva::detail {

struct FileCloser {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using FileOwner = std::unique_ptr<std::FILE, FileCloser>;

// `mode` is an fopen mode such as "wb". Empty when the file cannot be opened.
FileOwner openNativeFile(const fs::path& path, const char* mode);

// Opens a regular file for reading. Anything else (a directory, a pipe, a device) gives
// empty, without waiting for a writer to appear at the other end of a pipe.
FileOwner openRegularFileForReading(const fs::path& path);

// Flushes the stream's buffer and the system's cache of the file to the disk.
bool flushToDisk(std::FILE* file);

} // namespace zorva::detail
