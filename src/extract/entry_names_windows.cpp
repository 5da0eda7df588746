// Windows: the archive library's narrow names follow the C library's locale, not the code page
// the updater's names are in, so every name goes wide and is converted here.
#include "entry_names.h"

#include <archive.h>
#include <archive_entry.h>

namespace zorva {
namespace {

std::optional<std::string> textOf(const wchar_t* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(narrowFromPath(text));
}

} // namespace

std::optional<std::string> entryPathName(archive_entry* entry) {
    return textOf(archive_entry_pathname_w(entry));
}

std::optional<std::string> entryHardLink(archive_entry* entry) {
    return textOf(archive_entry_hardlink_w(entry));
}

std::optional<std::string> entrySymbolicLink(archive_entry* entry) {
    return textOf(archive_entry_symlink_w(entry));
}

void setEntryPathName(archive_entry* entry, const fs::path& path) {
    archive_entry_copy_pathname_w(entry, path.c_str());
}

void setEntryHardLink(archive_entry* entry, const fs::path& path) {
    archive_entry_copy_hardlink_w(entry, path.c_str());
}

int openArchiveFile(archive* reader, const fs::path& path, std::size_t blockSize) {
    return archive_read_open_filename_w(reader, path.c_str(), blockSize);
}

} // namespace zorva
