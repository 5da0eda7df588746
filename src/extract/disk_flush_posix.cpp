// Linux: one syncfs flushes the installation's file system, file data and directory entries
// alike. After unpacking the 20,000-file archive it took 0.5 to 0.9 s, where an fsync of
// each file and of each folder holding one took 4 to 33 s (scripts/bench_update.sh, on a
// machine shared with other work). A large file's write-back is started as soon as it is
// written, as package managers do, so that the syncfs mostly waits for what is already on
// its way.
#include "descriptor_posix.h"
#include "extract.h"
#include "write_back.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zorva {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

} // namespace

std::error_code flushToDisk(const fs::path& installRoot, const std::vector<fs::path>&) {
    const Descriptor root(open(installRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return lastError();
    // Since Linux 5.8 syncfs also reports a write-back error met since the root was opened.
    if (syncfs(root.get()) != 0)
        return lastError();
    return {};
}

// The writer has closed the file, so it is opened again by its name; never through a link,
// which would start writing back some other file.
void startWritingBack(const fs::path& file) noexcept {
    const Descriptor written(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (written.get() >= 0)
        (void)sync_file_range(written.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

} // namespace zorva
