#include "part_file.h"
#include "links.h"
#include "own_folder.h"

#include <system_error>

namespace zorva {

bool isDirectoryItself(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error)) && !isLink(path);
}

fs::path partFileOf(const fs::path& destination) {
    fs::path part = destination;
    part += ".part";
    return part;
}

FileOwner openPartFile(const fs::path& part) {
    removeEntirely(part);
    return createFreshFile(part);
}

FileOwner openPartFileToContinue(const fs::path& part) { return openNativeFile(part, "ab"); }

void removeEntirely(const fs::path& path) {
    if (isDirectoryItself(path)) {
        std::error_code error;
        for (fs::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error))
            removeEntirely(entry->path());
    }
    removeQuietly(path);
}

void putInPlace(const fs::path& part, const fs::path& destination) {
    removeQuietly(destination);
    std::error_code error;
    fs::rename(part, destination, error);
    if (error)
        throw fileSystemFailure("rename", error, {part, destination});
}

} // namespace zorva
