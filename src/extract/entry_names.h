#pragma once
// Inside the extract library: the names an archive entry carries, and the archive's own name,
// passed between the archive library and the file system without a silent conversion. POSIX
// names are bytes; on Windows they go wide, converted explicitly to and from the code page
// for file names, so that a name in any language survives.

#include "common.h"

#include <cstddef>
#include <optional>
#include <string>

struct archive;
struct archive_entry;

namespace zorva {

// The entry's name, hard-link target and symbolic link text as narrow text; empty when the
// entry has none. Throws the conversion failure for a name the code page cannot carry.
std::optional<std::string> entryPathName(archive_entry* entry);
std::optional<std::string> entryHardLink(archive_entry* entry);
std::optional<std::string> entrySymbolicLink(archive_entry* entry);

// Points the entry, or its hard-link target, at a place on the disk.
void setEntryPathName(archive_entry* entry, const fs::path& path);
void setEntryHardLink(archive_entry* entry, const fs::path& path);

// archive_read_open_filename for the archive at `path`.
int openArchiveFile(archive* reader, const fs::path& path, std::size_t blockSize);

} // namespace zorva
