/*
 * Every name passes here: drive letters, streams and device names are Windows matters.
 */
#include "name_rules.h"

namespace zorva {

bool reachesBeyondFiles(const fs::path&) { return false; }

} // namespace zorva
