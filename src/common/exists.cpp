/*
 * Tells a missing path from a failed lookup, so that an unreadable place never passes for an
 * absent file.
 */
#include "common.h"

namespace zorva {

bool pathExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Tested before the error, because a missing path may set that too.
    if (status.type() == fs::file_type::not_found)
        return false;
    if (error)
        throw fileSystemFailure("exists", error, {path});
    return true;
}

} // namespace zorva
