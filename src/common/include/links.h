#pragma once
// Links on the disk as the platform makes them: symbolic links on POSIX; on Windows the
// reparse points that name another place (symbolic links, junctions), and any other name
// the system resolves to somewhere else, as Wine does with the host's symbolic links. Where a
// path really leads, and the removal of what a published name reaches, which never follows
// a link.

#include "common.h"

namespace zorva {

// Whether the name itself is a link: what it names is somewhere else. Anything the system
// cannot tell about is not a link.
bool isLink(const fs::path& path);

// The path as the system reaches it when the updater writes there, name by name: every link on
// the way followed from the folder that holds it, a name that does not exist yet taken for the
// directory that writing makes there, ".." taken where the system takes it (after the link
// before it on POSIX, by its text on Windows). Throws the "weakly_canonical" file-system
// failure (fileSystemFailure) when that cannot be decided.
fs::path resolvedPath(const fs::path& path);

// Whether a link that leads out of the installation is left standing, rather than removed
// or replaced, when a published name reaches it. POSIX removes the link itself. Windows keeps
// it: a junction is how players move a game folder to another disk, and under Wine removing
// the host's link removes the file it leads to.
bool keepsLinksLeadingOutside();

// Removes the path and everything below it; every error is ignored. A link is never followed:
// it is removed itself where the platform removes links (POSIX), and left with its folder
// where it keeps them (keepsLinksLeadingOutside), as what a published name reaches is removed.
// A place of the updater's own making goes with removeEntirely (files.h).
void removeTree(const fs::path& path) noexcept;

} // namespace zorva
