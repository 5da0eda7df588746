/*
 * Names the part file beside its destination, opens it fresh or for continuing, and at last
 * renames it into place.
 */
#include "part_file.h"
#include "own_folder.h"

#include <system_error>

namespace zorva {

fs::path partFileOf(const fs::path& destination) {
    fs::path part = destination;
    part += ".part";
    return part;
}

FileOwner openPartFile(const fs::path& part) {
    removeEntirely(part);
    return createFreshFile(part);
}

// Mode "ab" writes at the end, so the bytes already received stay as they are.
FileOwner openPartFileToContinue(const fs::path& part) { return openNativeFile(part, "ab"); }

void putInPlace(const fs::path& part, const fs::path& destination) {
    removeQuietly(destination);
    std::error_code error;
    fs::rename(part, destination, error);
    if (error)
        throw fileSystemFailure("rename", error, {part, destination});
}

} // namespace zorva
