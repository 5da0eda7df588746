// Unpacking a 7-Zip archive: libarchive reads each entry and its disk writer puts it in
// place, once the entry has been placed inside the destination.
#include "extract.h"
#include "archive_input.h"
#include "entry_names.h"
#include "entry_placement.h"
#include "freed_space.h"
#include "in_use.h"
#include "write_back.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorva {
namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { (void)archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { (void)archive_write_free(writer); }
};

// The writer is declared last so that it is freed first, on success and on failure alike:
// freeing it completes the directory attributes it deferred, and the reader must outlive
// that.
struct Handles {
    std::unique_ptr<archive, ReaderDeleter> reader;
    std::unique_ptr<archive, WriterDeleter> writer;
};

constexpr size_t readBlockSize = 10240;
constexpr int writerOptions =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

std::string errorTextOf(archive* handle) {
    const char* text = archive_error_string(handle);
    return text == nullptr ? std::string() : text;
}

void createDestination(const fs::path& destination) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error)
        throw fileSystemFailure("create_directories", error, {destination});
}

Handles createHandles() {
    Handles handles{std::unique_ptr<archive, ReaderDeleter>(archive_read_new()),
                    std::unique_ptr<archive, WriterDeleter>(archive_write_disk_new())};
    if (!handles.reader || !handles.writer)
        throw Failure("Unable to initialize libarchive");
    (void)archive_read_support_format_7zip(handles.reader.get());
    (void)archive_read_support_filter_all(handles.reader.get());
    (void)archive_write_disk_set_options(handles.writer.get(), writerOptions);
    (void)archive_write_disk_set_standard_lookup(handles.writer.get());
    return handles;
}

void openArchive(archive* reader, const ArchiveInput& input) {
    if (input.open(reader) != ARCHIVE_OK)
        throw Failure("Unable to open archive: " + messagePath(input.archive) + " (" +
                          errorTextOf(reader) + ")",
                      FailureKind::damagedRelease);
}

// What the writer's system error says: a full disk, a file another program keeps, or else.
FailureKind writeFailureKind(archive* writer) {
    return kindOfSystemError(std::error_code(archive_errno(writer), std::generic_category()));
}

Failure unreadableEntry(const std::string& text) {
    return Failure("Unable to read archive entry: " + text, FailureKind::damagedRelease);
}

// The next entry, or null at the end. An entry is taken only when the reader could give
// its name: nothing is ever written under an empty one.
archive_entry* nextEntry(archive* reader) {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(reader, &entry);
    if (result == ARCHIVE_EOF)
        return nullptr;
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        const std::string text = errorTextOf(reader);
        throw unreadableEntry(text.empty() ? "the archive is damaged or truncated" : text);
    }
    const std::optional<std::string> name = entryPathName(entry);
    if (!name || name->empty()) {
        const std::string text = errorTextOf(reader);
        throw unreadableEntry(text.empty() ? "entry has no name" : text);
    }
    return entry;
}

// How far the reader has come through the archive, for the one who watches. Told only as an
// entry's data is read: a 7-Zip archive keeps its headers at its end, so before the first
// data the reader stands at the end of the file, which is no progress at all.
class ReadProgress {
public:
    ReadProgress(const ExtractionWatch& extractionWatch, std::uint64_t archiveSize)
        : watch(extractionWatch), total(archiveSize) {}

    void tell(archive* reader) const {
        if (watch.progress)
            watch.progress(static_cast<std::uint64_t>(archive_filter_bytes(reader, -1)), total);
    }

private:
    const ExtractionWatch& watch;
    std::uint64_t total;
};

// Hands the current entry's data to `use` block by block, as the reader yields it.
template <typename Use>
void readEntryData(archive* reader, const Use& use) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return;
        if (result != ARCHIVE_OK)
            throw Failure("Unable to read archive data", FailureKind::damagedRelease);
        use(block, size, offset);
    }
}

void copyEntryData(archive* reader, archive* writer, const ReadProgress& progress) {
    readEntryData(reader, [&](const void* block, size_t size, la_int64_t offset) {
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            throw Failure("Unable to write archive data", writeFailureKind(writer));
        progress.tell(reader);
    });
}

// A release must never hand out set-user-ID or set-group-ID programs: run as root, the
// writer would restore them owned by root.
void dropSetIdBits(archive_entry* entry) {
    auto permissions = archive_entry_perm(entry);
    permissions &= static_cast<decltype(permissions)>(~06000);
    archive_entry_set_perm(entry, permissions);
}

bool isPlainFile(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFREG && !entryHardLink(entry);
}

// Starting the write-back of each of the 20,000 small files as it was written made their
// extraction 1.2 to 2.2 s slower than leaving them all to the one flush at the end, which
// took about 1.2 s: the system writes many small files back better together. A large file
// is started at once, so that its megabytes are on their way while the next ones unpack.
bool isWorthWritingBackAtOnce(archive_entry* entry) {
    constexpr la_int64_t writtenBackFrom = la_int64_t{1} << 20;
    return archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= writtenBackFrom;
}

// A file the archive states the size of is written only when the disk keeps its reserve
// afterwards, so a full disk is told before it breaks the game and the rest of the system.
// Asking the system before each file took 40,000 calls for the 20,000-file archive; small
// files are asked for once they add up to a megabyte (about 300 calls there): at most that
// much of the reserve can go before the extraction stops, and a large file is always asked
// for.
class DiskReserve {
public:
    DiskReserve(const fs::path& archivePath, const ExtractionWatch& extractionWatch)
        : archive(archivePath), label("unpacking " + narrowFromPath(archivePath.filename())),
          watch(extractionWatch) {}

    void requireRoomFor(archive_entry* entry, const fs::path& target) {
        if (!isPlainFile(entry) || archive_entry_size_is_set(entry) == 0)
            return;
        const auto bytes = static_cast<std::uintmax_t>(archive_entry_size(entry));
        unasked += bytes;
        if (asked && unasked < askEvery)
            return;
        // A download that runs beside the extraction will take the rest of its bytes too.
        const std::uintmax_t elsewhere = watch.bytesPromised ? watch.bytesPromised() : 0;
        requireDiskSpace(target, growthBy(target, bytes) + elsewhere, label);
        asked = true;
        unasked = 0;
    }

private:
    // The writer removes a file that stands at the target before it writes the new one, so a
    // file that replaces one needs only what it adds to the space that removal gives back.
    // The archive being read gives nothing back until the extraction ends: it is held open.
    std::uintmax_t growthBy(const fs::path& target, std::uintmax_t bytes) const {
        std::error_code ignored;
        if (fs::equivalent(target, archive, ignored))
            return bytes;
        return bytes - std::min(bytes, bytesFreedByRemoving(target));
    }

    static constexpr std::uintmax_t askEvery = std::uintmax_t{1000} * 1000;
    fs::path archive;
    std::string label;
    const ExtractionWatch& watch;
    std::uintmax_t unasked = 0; // written since the system was last asked
    bool asked = false;
};

void writeEntry(const Handles& handles, archive_entry* entry, const ReadProgress& progress) {
    dropSetIdBits(entry);
    if (archive_write_header(handles.writer.get(), entry) != ARCHIVE_OK)
        throw Failure("Unable to write archive entry: " + errorTextOf(handles.writer.get()),
                      writeFailureKind(handles.writer.get()));
    copyEntryData(handles.reader.get(), handles.writer.get(), progress);
    (void)archive_write_finish_entry(handles.writer.get());
}

// A failure to write an entry is told as the file in use when another program holds it.
// The updater's own handles are closed first, the writer's on a half-written file and the
// reader's on the archive an entry may replace: they are no other program's.
void writeEntryOrRefuseInUse(Handles& handles, archive_entry* entry, const ReadProgress& progress,
                             const fs::path& target, const fs::path& destination) {
    try {
        writeEntry(handles, entry, progress);
    } catch (const Failure&) {
        handles.writer.reset();
        handles.reader.reset();
        refuseFileInUse(target, destination);
        throw;
    }
}

// An entry that is not written is read through and dropped, not skipped: libarchive's skip
// inside a solid 7-Zip block left the next entry unreadable ("Unable to read archive data")
// behind a 1 GiB entry, measured with 3.6.2; reading the block through is what a skip there
// costs anyway.
void passOver(archive* reader) {
    readEntryData(reader, [](const void*, size_t, la_int64_t) {});
}

// Which entries an extraction writes; the others are read through and dropped.
using EntryFilter = std::function<bool(archive_entry* entry, const std::string& name)>;

// Every entry the filter takes, each with the destination it was written to.
std::vector<std::pair<std::string, fs::path>> writeEntries(const ArchiveInput& input,
                                                           const fs::path& destination,
                                                           const ExtractionWatch& watch,
                                                           const EntryFilter& wanted) {
    createDestination(destination);
    Handles handles = createHandles();
    openArchive(handles.reader.get(), input);
    EntryPlacement placement(destination);
    DiskReserve reserve(input.archive, watch);
    const ReadProgress progress(watch, input.size);
    std::vector<std::pair<std::string, fs::path>> written;
    while (archive_entry* entry = nextEntry(handles.reader.get())) {
        const std::string name = entryPathName(entry).value_or("");
        if (!wanted(entry, name)) {
            passOver(handles.reader.get());
            continue;
        }
        const fs::path target = placement.place(entry, name);
        reserve.requireRoomFor(entry, target);
        writeEntryOrRefuseInUse(handles, entry, progress, target, destination);
        if (isPlainFile(entry)) {
            if (isWorthWritingBackAtOnce(entry))
                startWritingBack(target);
            written.emplace_back(name, target);
        }
    }
    placement.confirmLinksStayInside();
    return written;
}

// The input's own failure, a block of other bytes for one, is why the reader failed, and
// fails the extraction even where the reader went on without the bytes.
std::vector<std::pair<std::string, fs::path>> extractEntries(const ArchiveInput& input,
                                                             const fs::path& destination,
                                                             const ExtractionWatch& watch,
                                                             const EntryFilter& wanted) {
    try {
        auto written = writeEntries(input, destination, watch, wanted);
        input.requireSound();
        return written;
    } catch (const Failure&) {
        input.requireSound();
        throw;
    }
}

ArchiveInput wholeFile(const fs::path& archivePath) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(archivePath, error);
    return {archivePath, error ? 0 : size, [archivePath](archive* reader) {
                return openArchiveFile(reader, archivePath, readBlockSize);
            }};
}

} // namespace

std::vector<fs::path> extractEveryEntry(const ArchiveInput& input, const fs::path& destination,
                                        const ExtractionWatch& watch) {
    std::vector<fs::path> files;
    for (auto& [name, target] : extractEntries(
             input, destination, watch, [](archive_entry*, const std::string&) { return true; }))
        files.push_back(std::move(target));
    return files;
}

std::vector<fs::path> extractArchive(const fs::path& archivePath, const fs::path& destination,
                                     const ExtractionWatch& watch) {
    return extractEveryEntry(wholeFile(archivePath), destination, watch);
}

std::map<std::string, fs::path> extractNamedFiles(const fs::path& archivePath,
                                                  const fs::path& destination,
                                                  const std::set<std::string>& names,
                                                  const ExtractionWatch& watch) {
    std::map<std::string, std::string> byNormalName;
    for (const std::string& name : names)
        byNormalName.emplace(comparablePublishedName(name), name);
    const auto wanted = [&byNormalName](archive_entry* entry, const std::string& name) {
        return isPlainFile(entry) && byNormalName.count(comparablePublishedName(name)) != 0;
    };
    std::map<std::string, fs::path> files;
    for (auto& [name, target] : extractEntries(wholeFile(archivePath), destination, watch, wanted))
        files[byNormalName.at(comparablePublishedName(name))] = std::move(target);
    return files;
}

} // namespace zorva
