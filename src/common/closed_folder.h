#pragma once
// Inside common: the running user's folders as the platform makes them.

#include "common.h"

namespace zorva {

// Makes a folder of the running user's at `path`, where nothing stands: on POSIX one no one
// else may enter. False when it cannot.
bool makeClosedFolder(const fs::path& path);

// Takes away every access of anyone else to the running user's folder, where the platform
// decides that per folder (POSIX). Best effort: a file system that keeps no permissions
// leaves it as it was.
void closeToOthers(const fs::path& folder);

} // namespace zorva
