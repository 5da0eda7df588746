// POSIX: an exclusive flock on the lock file, which the system drops with the last
// descriptor of the process.
#include "app.h"
#include "descriptor_posix.h"
#include "installation_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>

namespace zorva {

struct InstallationLockHandle {
    Descriptor file;
};

void InstallationLockRelease::operator()(InstallationLockHandle* handle) const noexcept {
    delete handle;
}

namespace {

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
    Descriptor file(openLockFile(path));
    if (file.get() < 0 || !isRegularFile(file.get()))
        throw unwritableFile(path);
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw anotherUpdaterFailure();
        throw unwritableFile(path);
    }
    return InstallationLock(new InstallationLockHandle{std::move(file)});
}

} // namespace zorva
