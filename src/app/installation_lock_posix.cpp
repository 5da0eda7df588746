// POSIX: an exclusive flock on the lock file, which the system drops with the last
// descriptor of the process.
#include "app.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorva {

struct InstallationLockHandle {
    int fd = -1;
};

void InstallationLockRelease::operator()(InstallationLockHandle* handle) const noexcept {
    (void)close(handle->fd);
    delete handle;
}

namespace {

const char* const busyText =
    "Another Zorva Updater is already updating this installation. Let it finish, then try again.";

bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Neither a link nor a pipe at the lock file's place is followed or waited on. A lock file
// another user made may be read-only for this one; a lock needs no more than reading.
int openLockFile(const fs::path& path) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && errno == EACCES)
        return open(path.c_str(), O_RDONLY | flags);
    return fd;
}

} // namespace

InstallationLock lockInstallation(const fs::path& installRoot) {
    const fs::path path = installRoot / lockName;
    const int fd = openLockFile(path);
    if (fd < 0)
        throw Failure("Unable to write file: " + narrowFromPath(path));
    InstallationLock lock(new InstallationLockHandle{fd});
    if (!isRegularFile(fd))
        throw Failure("Unable to write file: " + narrowFromPath(path));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw Failure(busyText);
        throw Failure("Unable to write file: " + narrowFromPath(path));
    }
    return lock;
}

} // namespace zorva
