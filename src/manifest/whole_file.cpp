// Every document is read whole and replaced whole. A replacement goes through a
// temporary file beside the document, so a failure part-way leaves the old content.
#include "files.h"
#include "links.h"
#include "manifest.h"

#include <cstdint>
#include <utility>

namespace zorva {
namespace {

fs::path temporaryPathBeside(const fs::path& path) {
    fs::path temporary = path;
    temporary += ".tmp";
    return temporary;
}

// Room to reserve before reading, so a large document is not copied as it grows.
std::size_t sizeHint(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

// Writes the text, forces it to disk and closes the file, whose close may report a
// failed write of its own.
bool writeDurablyAndClose(FileOwner file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                         flushStreamToDisk(file.get());
    return closeFile(std::move(file)) && written;
}

// The new file takes the mode of the one it replaces. It stays writable by its owner, who
// rewrites it on every run, and so that a failed replacement can always remove it.
void keepMode(const fs::path& document, const fs::path& replacement) {
    std::error_code error;
    const fs::file_status status = fs::status(document, error);
    if (!error)
        fs::permissions(replacement, status.permissions() | fs::perms::owner_write, error);
}

// Whatever stands at the temporary's place (a stale temporary, a link, a pipe, an empty
// directory) goes. What cannot be removed is named: left alone it would fail every later
// write of the document without saying why. Where the platform keeps links, one there stays
// and is named too: under Wine removing it would remove what it leads to.
void clearTemporary(const fs::path& path, const fs::path& temporary) {
    const bool keptLink = keepsLinksLeadingOutside() && isLink(temporary);
    if (!keptLink)
        removeQuietly(temporary);
    std::error_code error;
    if (keptLink || fs::exists(fs::symlink_status(temporary, error)))
        throw Failure(std::string(unwritableFile(path).what()) + " (" + messagePath(temporary) +
                          " is in the way)",
                      FailureKind::fileInUse);
}

} // namespace

std::string readWholeFile(const fs::path& path) {
    std::string text;
    text.reserve(sizeHint(path));
    readFileInPieces(path,
                     [&text](const char* bytes, std::size_t count) { text.append(bytes, count); });
    return text;
}

// A link standing at the document's place, or at its temporary file's, is replaced, never
// written through: the updater writes inside the installation and nowhere else.
void writeWholeFile(const fs::path& path, const std::string& text) {
    const fs::path temporary = temporaryPathBeside(path);
    clearTemporary(path, temporary);
    FileOwner file = openNativeFile(temporary, "wb");
    if (!file)
        throw unwritableFile(path);
    keepMode(path, temporary);
    if (!writeDurablyAndClose(std::move(file), text) || !replaceFile(temporary, path)) {
        removeQuietly(temporary);
        throw unwritableFile(path);
    }
}

} // namespace zorva
