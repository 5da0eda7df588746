#pragma once
// Inside the extract library: a file the extraction has written starts on its way to the disk
// at once, while the next ones are unpacked, so that the flush making the modpak durable finds
// little left to write.

#include "common.h"

namespace zorva {

// Asks the system to start writing the file's data back, without waiting for it. Nothing
// where the platform has no such request; any failure is left to the flush, which reports it.
void startWritingBack(const fs::path& file) noexcept;

} // namespace zorva
