#pragma once
// A release applied as a fresh client applies it, into a scratch folder: the installation that
// the release tool compares releases by and indexes.

#include "common.h"
#include "manifest.h"

#include <cstdint>
#include <map>
#include <string>

namespace zorva {

// The folder's modpak list, or its file list, read as clients read it; empty when the folder
// has none. Throws the failures of reading and parsing.
RemoteModList modPakListIn(const fs::path& folder);
FileManifest fileListIn(const fs::path& folder);

// The regular files an installation holds, by their path below its root ('/' between names),
// each with the number of the modpak that wrote it last.
using FileWriters = std::map<std::string, std::int32_t>;

// Applies the release in `releaseDir` to the empty folder `root` as a fresh client does, through
// the client's own modpak loop (applyModPaks), each modpak's file copied from the folder where
// the client downloads it: each modpak once, in list order, with the file list's entries of its
// number removed first, an archive unpacked, any other name stored as a file at that name. Links
// are followed to the files they lead to and are not files themselves; the client's record of
// what it applied is not among the files. Throws the failure that ends the loop: "Missing modpak
// file: <path>", and those of judging a name and of unpacking, which name a file of the scratch
// installation by its path below `root`.
FileWriters applyAsAFreshClient(const fs::path& releaseDir, const RemoteModList& modPaks,
                                const FileManifest& fileList, const fs::path& root);

} // namespace zorva
