#pragma once
// The updater's own folder in the installation root, where its downloads and checks wait, and
// the names it makes there. What is checked in it is what is used: only the user the updater
// runs as may change what it holds, and no name in it is ever followed through a link, so
// nothing that another user or a planted link puts in the way is run, unpacked or written
// through.

#include "common.h"
#include "files.h"

#include <system_error>

namespace zorva {

// Whether the folder is the running user's own: a folder itself (not a link, nor on Windows a
// junction), owned by the user the updater runs as, and on POSIX one that no one else may
// write in. (On Windows who else may write there is what the installation's inherited access
// says for every one of its files.)
bool isOwnFolder(const fs::path& folder);

// Makes the updater's own folder, or keeps the one an earlier run made, closing it on POSIX
// to everyone else. Whatever else stands at the name (a file, a link, another user's folder, a
// folder others may write in) is removed first, never followed, and the folder made anew; the
// result is judged again. False when no such folder can be had, as where another user's folder
// stands in a root that lets only its owner remove it, or a link where the platform keeps
// links (links.h): nothing at the name is to be used then.
bool makeOwnFolder(const fs::path& folder);

// A fresh, empty folder of the running user's at `path`, made as makeOwnFolder makes one:
// whatever stood there is removed first, never followed. False when it cannot be made.
bool makeFreshFolder(const fs::path& path);

// A fresh file at `path`, open for writing: whatever stood there is removed first, never
// followed, and the file is created only where nothing stands, never through a link. Empty,
// with the system's reason in `error`, when it cannot be made.
FileOwner createFreshFile(const fs::path& path, std::error_code& error);
FileOwner createFreshFile(const fs::path& path);

// "Unable to make the updater's working folder: <folder>"; other.
Failure ownFolderFailure(const fs::path& folder);

} // namespace zorva
