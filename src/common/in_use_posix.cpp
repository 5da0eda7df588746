// POSIX: an open file is still replaced and removed, so no program ever holds one.
#include "file_holders.h"

namespace zorva {

bool isHeldByAnotherProgram(const fs::path&) { return false; }

std::vector<FileHolder> holdersOf(const fs::path&) { return {}; }

} // namespace zorva
