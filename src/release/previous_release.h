#pragma once
// A release compared with the one published before it: what clients that applied the
// previous one would make of the new one.

#include "commands.h"

#include "manifest.h"

#include <vector>

namespace zorva {

// The findings of the comparison: a serial not raised; an entry kept under its number and
// name whose bytes changed; a number reused with another name; a name listed again under a
// new number while its old entry stays; a modpak no longer offered under any number (an
// error: a release keeps offering every modpak of the one before); file-list entries new
// since the previous release that take away, for good, files of modpaks the release still
// offers (judged by applying the release as a fresh client, with and without them). `modPaks`
// is the new release's list, already read.
std::vector<ReleaseFinding> comparedWithPrevious(const fs::path& previousDir,
                                                 const fs::path& releaseDir,
                                                 const RemoteModList& modPaks);

} // namespace zorva
