#include "own_folder.h"
#include "closed_folder.h"
#include "links.h"

namespace zorva {

bool makeOwnFolder(const fs::path& folder) {
    if (!isOwnFolder(folder)) {
        removeTree(folder);
        (void)makeClosedFolder(folder);
    }
    if (!isOwnFolder(folder))
        return false;
    closeToOthers(folder);
    return true;
}

bool makeFreshFolder(const fs::path& path) {
    removeTree(path);
    return makeClosedFolder(path);
}

FileOwner createFreshFile(const fs::path& path) {
    std::error_code ignored;
    return createFreshFile(path, ignored);
}

Failure ownFolderFailure(const fs::path& folder) {
    return Failure("Unable to make the updater's working folder: " + messagePath(folder));
}

} // namespace zorva
