// POSIX: the name's own status, not followed.
#include "place_kind.h"

#include <cerrno>
#include <sys/stat.h>

namespace zorva {

PlaceKind placeKindOf(const fs::path& path) noexcept {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? PlaceKind::missing : PlaceKind::unknown;
    if (S_ISLNK(status.st_mode))
        return PlaceKind::unknown;
    return S_ISDIR(status.st_mode) ? PlaceKind::directory : PlaceKind::other;
}

} // namespace zorva
