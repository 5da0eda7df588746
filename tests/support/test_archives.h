#pragma once
// Making 7-Zip archives at test time: with libarchive's writer for arbitrary names, links
// and types, and with the 7zz tool for its compression methods.

#include "common.h"

#include <ctime>
#include <string>
#include <vector>

namespace zorva::test {

struct ArchiveItem {
    enum class Kind { File, Directory, SymbolicLink, Fifo, Socket, CharacterDevice };
    std::string name;
    Kind kind = Kind::File;
    std::string data;       // a file's bytes
    std::string linkTarget; // a symbolic link's target, stored as it is
    int permissions = 0644;
    std::time_t modified = 0;
};

ArchiveItem fileItem(const std::string& name, const std::string& data);
ArchiveItem directoryItem(const std::string& name);
ArchiveItem linkItem(const std::string& name, const std::string& target);
// A pipe, socket or device entry, which a hostile archive may carry.
ArchiveItem specialItem(const std::string& name, ArchiveItem::Kind kind);
// A file or directory entry with the given permission bits.
ArchiveItem withPermissions(ArchiveItem item, int permissions);

void writeArchive(const fs::path& archive, const std::vector<ArchiveItem>& items);

// Contents for archives: bytes no method compresses, text every method does, and random bytes
// with a call to a place nearby every few bytes, which is what the x86 branch filters rewrite.
std::string randomBytes(size_t size, unsigned seed);
std::string compressibleText(size_t lines);
std::string executableLike(size_t size);

// Runs 7zz with the arguments in `workingDirectory`; a failing run fails the test.
std::string run7zz(const std::vector<std::string>& arguments, const fs::path& workingDirectory);
// Packs the files of `source` into `archive` with 7zz and the given switches.
void pack(const fs::path& archive, const fs::path& source,
          const std::vector<std::string>& switches);

// The entries under `root` (relative paths, links not followed), sorted, each tagged with its
// content: file bytes, a link's target, or "<dir>".
std::vector<std::string> treeOf(const fs::path& root);

} // namespace zorva::test
