/*
 * Words file failures and returns them as Failure objects, leaving the throw to the caller.
 */
#include "common.h"

namespace zorva {

Failure fileSystemFailure(const std::string& operation, const std::error_code& error,
                          std::initializer_list<fs::path> paths) {
    std::string message = operation + ": " + error.message();
    const char* separator = ": ";
    for (const fs::path& path : paths) {
        message += separator;
        // A path that cannot be converted makes narrowFromPath throw its own Failure instead.
        message += '"' + narrowFromPath(path) + '"';
        separator = ", ";
    }
    return Failure(message);
}

Failure fileFailure(const std::string& action, const fs::path& path) {
    return Failure("Unable to " + action + " file: " + narrowFromPath(path));
}

} // namespace zorva
