#pragma once
// Inside the apply library: making what a modpak wrote reach the disk before the modpak is
// recorded, which differs per platform.

#include "common.h"

#include <system_error>
#include <vector>

namespace zorva {

// Forces the files a modpak wrote, and the directory entries that name them, from the
// system's cache to the disk of the installation root. Returns the system's error, empty on
// success. Where one call flushes the root's whole file system the list is not needed.
std::error_code flushToDisk(const fs::path& installRoot, const std::vector<fs::path>& writtenFiles);

} // namespace zorva
