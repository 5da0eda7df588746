#pragma once
// The names of a release folder that look like an operator's slip: an archive that clients
// will store rather than unpack, a file that nothing names, a name that nearly matches.

#include "common.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorva {

// The warning for a modpak name that clients store as a file rather than unpack: any name not
// ending in ".7z" exactly, with the extension named when it is an archive format's (".zip",
// ".7Z", ".rar"); nothing for a name that clients unpack.
std::optional<std::string> storedRatherThanUnpacked(const std::string& name);

// The path's text with "/" between its components on every system.
std::string slashedName(const fs::path& path);

// The files under the folder, in comparable form, that are not in `named`, sorted.
std::vector<std::string> filesNotNamed(const fs::path& folder, const std::set<std::string>& named);

// The candidate that `name` most likely meant: the same but for case, or within two edits;
// nothing when none is that close.
std::optional<std::string> closeName(const std::string& name,
                                     const std::vector<std::string>& candidates);

} // namespace zorva
