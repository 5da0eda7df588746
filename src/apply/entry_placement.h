#pragma once
// Inside the apply library: how an archive entry is placed under the destination.

#include "common.h"

#include <string>

struct archive_entry;

namespace zorva {

// Points the entry (and its hard-link target) at `destination` joined with its name,
// after checking that the entry, and any link it makes, stays inside the destination;
// otherwise throws "Blocked archive entry outside destination: <where>".
void placeEntryInside(archive_entry* entry, const std::string& name, const fs::path& destination);

} // namespace zorva
