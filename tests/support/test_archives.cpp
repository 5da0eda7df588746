/*
 * Makes archives in two ways and describes what unpacking them left on disk. writeArchive passes a
 * list of ArchiveItem values to libarchive, one header and its data at a time in list order, while
 * pack has the external 7zz tool compress a directory. The content generators give the same bytes
 * on every call, so a test can build its expected data again. treeOf flattens a directory into
 * sorted strings, which lets two trees be compared as plain vectors.
 */
#include "test_archives.h"

#include "test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

namespace zorva::test {
namespace {

struct WriterDeleter {
    // The result is dropped because this may run while an exception from require unwinds; on the
    // normal path writeArchive has already checked the close.
    void operator()(archive* writer) const { (void)archive_write_free(writer); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

unsigned fileTypeOf(ArchiveItem::Kind kind) {
    switch (kind) {
    case ArchiveItem::Kind::Directory:
        return AE_IFDIR;
    case ArchiveItem::Kind::SymbolicLink:
        return AE_IFLNK;
    case ArchiveItem::Kind::Fifo:
        return AE_IFIFO;
    case ArchiveItem::Kind::Socket:
        return AE_IFSOCK;
    case ArchiveItem::Kind::CharacterDevice:
        return AE_IFCHR;
    case ArchiveItem::Kind::File:
        break;
    }
    // Reached for File, and for a value outside the enumeration.
    return AE_IFREG;
}

// Turns libarchive's status codes into exceptions. The callers compare with ARCHIVE_OK, so a mere
// warning throws too. The error string can be null, which std::string must not be given.
void require(bool ok, archive* writer, const std::string& what) {
    if (!ok)
        throw std::runtime_error(
            what + ": " + (archive_error_string(writer) ? archive_error_string(writer) : ""));
}

void addItem(archive* writer, const ArchiveItem& item) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    archive_entry_set_filetype(entry.get(), fileTypeOf(item.kind));
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.permissions));
    archive_entry_set_mtime(entry.get(), item.modified, 0);
    if (item.kind == ArchiveItem::Kind::SymbolicLink)
        archive_entry_set_symlink(entry.get(), item.linkTarget.c_str());
    // The header carries the size, so it has to be set before the header is written; items without
    // data declare 0.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
    require(archive_write_header(writer, entry.get()) == ARCHIVE_OK, writer,
            "write header " + item.name);
    // On success this call returns the number of bytes taken, not ARCHIVE_OK, so a short write
    // fails here as well.
    require(archive_write_data(writer, item.data.data(), item.data.size()) ==
                static_cast<la_ssize_t>(item.data.size()),
            writer, "write data " + item.name);
}

} // namespace

ArchiveItem fileItem(const std::string& name, const std::string& data) {
    ArchiveItem item;
    item.name = name;
    item.data = data;
    return item;
}

ArchiveItem directoryItem(const std::string& name) {
    ArchiveItem item;
    item.name = name;
    item.kind = ArchiveItem::Kind::Directory;
    item.permissions = 0755;
    return item;
}

ArchiveItem linkItem(const std::string& name, const std::string& target) {
    ArchiveItem item;
    item.name = name;
    item.kind = ArchiveItem::Kind::SymbolicLink;
    item.linkTarget = target;
    item.permissions = 0777;
    return item;
}

ArchiveItem specialItem(const std::string& name, ArchiveItem::Kind kind) {
    ArchiveItem item;
    item.name = name;
    item.kind = kind;
    return item;
}

// Takes a copy, so it can wrap another maker, as in withPermissions(fileItem("run", "x"), 0755).
ArchiveItem withPermissions(ArchiveItem item, int permissions) {
    item.permissions = permissions;
    return item;
}

void writeArchive(const fs::path& archivePath, const std::vector<ArchiveItem>& items) {
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    require(archive_write_set_format_7zip(writer.get()) == ARCHIVE_OK, writer.get(), "7zip format");
    require(archive_write_open_filename(writer.get(), narrowFromPath(archivePath).c_str()) ==
                ARCHIVE_OK,
            writer.get(), "open " + archivePath.string());
    for (const ArchiveItem& item : items)
        addItem(writer.get(), item);
    // The 7-Zip writer puts out its closing headers only here, so a failure must be caught now;
    // the deleter would hide it.
    require(archive_write_close(writer.get()) == ARCHIVE_OK, writer.get(), "close");
}

// The standard fixes the sequence of mt19937, so a size and a seed name the same bytes on every
// platform; the cast keeps the low eight bits.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

std::string compressibleText(size_t lines) {
    std::string text;
    // The numbers run 0, 919, 838, 757 and so on, and start again after 1000 lines.
    for (size_t line = 0; line < lines; ++line)
        text += "line " + std::to_string(line * 7919 % 1000) + " of the release notes\n";
    return text;
}

std::string executableLike(size_t size) {
    std::string bytes = randomBytes(size, 3);
    // Each 0xe8 is an x86 call followed by a four-byte little-endian distance. Its two high bytes
    // repeat the sign of the second byte, which keeps the distance within 16 signed bits. With
    // size 16, calls start at 0 and 11; below 5 bytes there are none.
    for (size_t offset = 0; offset + 5 <= size; offset += 11) {
        bytes[offset] = '\xe8';
        bytes[offset + 3] = bytes[offset + 4] = bytes[offset + 2] < 0 ? '\xff' : '\0';
    }
    return bytes;
}

std::string run7zz(const std::vector<std::string>& arguments, const fs::path& workingDirectory) {
    const ProgramResult result = runProgram("/usr/bin/7zz", arguments, workingDirectory);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return result.out;
}

void pack(const fs::path& archive, const fs::path& source,
          const std::vector<std::string>& switches) {
    // 7zz runs inside the source, so "." gives names relative to it, and a relative archive path
    // would be resolved there too.
    std::vector<std::string> arguments{"a", "-bd", archive.string()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back(".");
    (void)run7zz(arguments, source);
}

std::vector<std::string> treeOf(const fs::path& root) {
    std::vector<std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        // Links are tested first because is_directory follows them and would tag a link to a
        // directory as "<dir>".
        if (entry.is_symlink())
            tree.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            tree.push_back(name + " <dir>");
        else
            tree.push_back(name + " = " + readFile(entry.path()));
    }
    // Directory iteration has no fixed order.
    std::sort(tree.begin(), tree.end());
    return tree;
}

} // namespace zorva::test
