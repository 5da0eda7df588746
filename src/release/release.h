#pragma once
// The operator's release tool: commands that prepare a release folder (the three
// manifests and the modpak files, as they will be published) before it is published.

#include "common.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zorva {

struct FileContent {
    std::uint64_t size = 0;
    std::string sha256; // lower-case hexadecimal
};

// The size and SHA-256 of a file. Throws "Unable to open file: <path>".
FileContent measureFile(const fs::path& file);

// The modpak list's text with every entry stating the size and SHA-256 that `contentOf`
// gives for its name: a stated value is replaced where it stands, a missing one is added at
// the end of its entry, and every other byte keeps its place. Throws what `contentOf` and
// the field readers throw.
std::string withStatedContent(const std::string& listText,
                              const std::function<FileContent(const std::string& name)>& contentOf);

// Writes the size and SHA-256 of every modpak file into the folder's zorvamodremote1.json,
// atomically. Throws "Blocked modpak outside the release folder: <name>", the failures of
// measureFile, and those of reading and writing the list; the list is unchanged then.
void hashRelease(const fs::path& releaseDir);

// The command line: "hash DIR". Returns the exit code; failures go to standard error.
int releaseToolMain(int argc, const char* const* argv);

} // namespace zorva
