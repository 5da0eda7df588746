#pragma once
// The content index of a release: what the release tool writes for clients to verify and
// repair an installation by, and how it checks one against the release.

#include "commands.h"

#include "manifest.h"
#include "trust.h"

#include <optional>
#include <vector>

namespace zorva {

// Every regular file a fresh client ends with once the release in the folder is applied
// (applyAsAFreshClient), sorted by path, with the modpak that writes it last, its size and
// SHA-256. zorvaconfig.json is left out: the updater rewrites it on every run. Throws what
// applyAsAFreshClient and reading the lists throw.
ContentIndex contentIndexOf(const fs::path& releaseDir);

// The findings about the folder's zorvacontent.json: an index that does not parse; an entry
// whose path a client refuses (outside the root, on any system or on Windows, or one of the
// updater's own files); entries repeated or out of order; each path whose entry differs from
// what applying the release yields (missing, extra, another modpak, size or SHA-256), with a
// warning that names the cure; with a trusted key, its signature as for the manifests.
std::vector<ReleaseFinding> checkContentIndex(const fs::path& releaseDir,
                                              const std::optional<PublicKey>& trustedKey);

} // namespace zorva
