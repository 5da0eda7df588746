#pragma once
// Inside the extract library: the published names that the platform's file system would
// not take for a file or directory below the root they are joined to.

#include "common.h"

namespace zorva {

// Whether `name`, a published name not yet joined to a root, would reach a device, a
// stream inside a file, another drive's current directory or another machine. Such a
// name is refused like one that climbs out of the root. Never on POSIX, where each of
// these spellings is an ordinary file name.
bool reachesBeyondFiles(const fs::path& name);

} // namespace zorva
