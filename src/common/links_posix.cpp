// POSIX: the link's own status tells a link, and the standard library resolves links.
#include "links.h"

#include <system_error>

namespace zorva {

bool isLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        throw fileSystemFailure("weakly_canonical", error, {path});
    return resolved;
}

bool keepsLinksLeadingOutside() { return false; }

void removeTree(const fs::path& path) noexcept {
    std::error_code ignored;
    (void)fs::remove_all(path, ignored);
}

} // namespace zorva
