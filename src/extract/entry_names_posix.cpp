// POSIX: names are bytes, handed through as they are.
#include "entry_names.h"

#include <archive.h>
#include <archive_entry.h>

namespace zorva {
namespace {

// A std::string must not be built from null, so null becomes nullopt; an empty text stays a value.
std::optional<std::string> textOf(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

std::optional<std::string> entryPathName(archive_entry* entry) {
    return textOf(archive_entry_pathname(entry));
}

// Without a hard-link target the result is nullopt, which also tells the caller that the entry is
// no hard link.
std::optional<std::string> entryHardLink(archive_entry* entry) {
    return textOf(archive_entry_hardlink(entry));
}

std::optional<std::string> entrySymbolicLink(archive_entry* entry) {
    return textOf(archive_entry_symlink(entry));
}

// Replaces the archive's name: entryPathName gives the disk path from here on.
void setEntryPathName(archive_entry* entry, const fs::path& path) {
    archive_entry_set_pathname(entry, path.c_str());
}

void setEntryHardLink(archive_entry* entry, const fs::path& path) {
    archive_entry_set_hardlink(entry, path.c_str());
}

// Failure comes back as the library's status code, not as an exception.
int openArchiveFile(archive* reader, const fs::path& path, std::size_t blockSize) {
    return archive_read_open_filename(reader, path.c_str(), blockSize);
}

} // namespace zorva
