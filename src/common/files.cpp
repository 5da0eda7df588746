/*
 * Small file helpers that answer with a result or ignore the error instead of throwing.
 */
#include "files.h"
#include "links.h"

#include <system_error>

namespace zorva {

// Releasing first keeps the owner from closing twice; the file must not be null. False can mean
// buffered data was not written.
bool closeFile(FileOwner file) { return std::fclose(file.release()) == 0; }

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ignored;
    (void)fs::remove(path, ignored);
}

bool isRegularFileItself(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(fs::symlink_status(path, ignored)) && !isLink(path);
}

} // namespace zorva
