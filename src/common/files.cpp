/*
 * Reads files piece by piece and removes files and folders without reporting errors. The two
 * checks at the end look at the name itself rather than what a link leads to, and removeEntirely
 * relies on that to delete a link without emptying its target.
 */
#include "files.h"
#include "links.h"

#include <array>
#include <system_error>

namespace zorva {

bool readStreamInPieces(std::FILE* file,
                        const std::function<void(const char* bytes, std::size_t count)>& take) {
    std::array<char, std::size_t{64} * 1024> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        take(buffer.data(), count);
    // A short read ends the loop just as the end of the file does; only ferror tells them apart.
    // By then `take` has already had the earlier pieces.
    return std::ferror(file) == 0;
}

// Reading may fail after the file opened: on Linux a directory opens as a stream and fails
// only when it is read.
void readFileInPieces(const fs::path& path,
                      const std::function<void(const char* bytes, std::size_t count)>& take) {
    const FileOwner file = openRegularFileForReading(path);
    if (!file || !readStreamInPieces(file.get(), take))
        throw fileFailure("open", path);
}

// Released first so that the result of fclose, where a late write error shows, is seen. The owner
// must hold a file.
bool closeFile(FileOwner file) { return std::fclose(file.release()) == 0; }

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ignored;
    (void)fs::remove(path, ignored);
}

void removeEntirely(const fs::path& path) {
    if (isDirectoryItself(path)) {
        std::error_code error;
        for (fs::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error))
            removeEntirely(entry->path());
    }
    removeQuietly(path);
}

bool isRegularFileItself(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(fs::symlink_status(path, ignored)) && !isLink(path);
}

bool isDirectoryItself(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored)) && !isLink(path);
}

} // namespace zorva
