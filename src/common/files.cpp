#include "files.h"

#include <system_error>

namespace zorva {

bool closeFile(FileOwner file) { return std::fclose(file.release()) == 0; }

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    (void)fs::remove(path, ignored);
}

} // namespace zorva
