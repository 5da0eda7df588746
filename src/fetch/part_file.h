#pragma once
// The part file beside a destination, through which both roads put a file in place.

#include "common.h"
#include "files.h"

namespace zorva {

// Whatever stands at the part file's place (a stale part file, a link an archive left
// there, a directory) goes first, so the bytes are never written through a link to somewhere
// else and a directory there does not fail every run; the file is then created only where
// nothing stands, never through a link. Empty when the file cannot be created.
FileOwner openPartFile(const fs::path& part);

// Opens the part file of this download, kept from a try or a run before, to continue it
// after its last byte. Empty when it cannot be opened.
FileOwner openPartFileToContinue(const fs::path& part);

// Replaces the destination with the complete part file. Throws the "rename" file-system
// failure, keeping the part file.
void putInPlace(const fs::path& part, const fs::path& destination);

} // namespace zorva
