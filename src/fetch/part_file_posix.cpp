// POSIX: the link's own status tells a link from a directory.
#include "part_file.h"

#include <system_error>

namespace zorva {

bool isDirectoryItself(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

} // namespace zorva
