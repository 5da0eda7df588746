#pragma once
// Files another program holds: on Windows a running game keeps its files open so that they
// can be neither replaced nor removed, and the system can name the programs that hold them.
// POSIX replaces and removes a file whoever has it open, so nothing is ever held there.

#include "common.h"

namespace zorva {

// When another program holds `file` so that it can be neither replaced nor removed, throws
// "<file> is in use by <application> (<executable>, process <id>). Close it, then try again.",
// naming every holder the system names (or "another program"), the file named relative to
// `root`; its kind is fileInUse. Otherwise returns.
void refuseFileInUse(const fs::path& file, const fs::path& root);

} // namespace zorva
