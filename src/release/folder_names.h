#pragma once
// The names of a release folder that look like an operator's slip: an archive that clients
// will store rather than unpack, a file that nothing names, a name that nearly matches.

#include "common.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorva {

// The extension of an archive format that the name ends in while it does not end in ".7z"
// exactly (".zip", ".7Z", ".rar"), so that clients store the file as it is; empty for any
// other name.
std::string storedArchiveExtension(const std::string& name);

// The published name's form for comparing names: "/" between components, "." and ".."
// resolved as the path reads.
std::string comparableName(const std::string& publishedName);

// The files under the folder, in comparable form, that are not in `named`, sorted.
std::vector<std::string> filesNotNamed(const fs::path& folder, const std::set<std::string>& named);

// The candidate that `name` most likely meant: the same but for case, or within two edits;
// nothing when none is that close.
std::optional<std::string> closeName(const std::string& name,
                                     const std::vector<std::string>& candidates);

} // namespace zorva
