// POSIX: a folder is judged by the descriptor it opens as, never through a link; files are
// created exclusively, so one that appears in their place is never written through.
#include "closed_folder.h"
#include "descriptor_posix.h"
#include "links.h"
#include "own_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zorva {
namespace {

constexpr mode_t othersAccess = S_IRWXG | S_IRWXO;

Descriptor openFolderItself(const fs::path& folder) {
    return Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whoever else may write in a folder may swap what it holds between a check and a use.
bool isOwn(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool isOwnFolder(const fs::path& folder) {
    const Descriptor opened = openFolderItself(folder);
    struct stat status {};
    return opened.get() >= 0 && fstat(opened.get(), &status) == 0 && isOwn(status);
}

bool makeClosedFolder(const fs::path& path) { return mkdir(path.c_str(), S_IRWXU) == 0; }

void closeToOthers(const fs::path& folder) {
    const Descriptor opened = openFolderItself(folder);
    struct stat status {};
    if (opened.get() >= 0 && fstat(opened.get(), &status) == 0 && isOwn(status) &&
        (status.st_mode & othersAccess) != 0)
        (void)fchmod(opened.get(), status.st_mode & ~othersAccess & 07777);
}

FileOwner createFreshFile(const fs::path& path, std::error_code& error) {
    removeTree(path);
    Descriptor created(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
    if (created.get() < 0) {
        error = std::error_code(errno, std::generic_category());
        return FileOwner();
    }
    FileOwner stream(fdopen(created.get(), "wb"));
    if (!stream) {
        error = std::error_code(errno, std::generic_category());
        return stream;
    }
    (void)created.release();
    return stream;
}

} // namespace zorva
