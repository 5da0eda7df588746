// POSIX: the file's own entry, not followed, tells its kind, its names and its blocks.
#include "freed_space.h"

#include <sys/stat.h>

namespace zorva {

std::uintmax_t bytesFreedByRemoving(const fs::path& file) noexcept {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return 0;
    // The blocks it holds, not its length: a sparse file gives back less than its size.
    constexpr std::uintmax_t blockSize = 512;
    return static_cast<std::uintmax_t>(status.st_blocks) * blockSize;
}

} // namespace zorva
