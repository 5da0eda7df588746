#pragma once
// Inside the extract library: the room on the disk that removing a file gives back, which
// differs per platform.

#include "common.h"

#include <cstdint>

namespace zorva {

// The bytes the disk gets back at once when the name `file` is removed: the space a regular
// file takes, when no other name shares it. Nothing for a link (its target stays), a
// directory, a missing file, or one the system cannot tell about; on Windows nothing for a
// file that another program holds open, whose space stays taken until it lets go.
std::uintmax_t bytesFreedByRemoving(const fs::path& file) noexcept;

} // namespace zorva
