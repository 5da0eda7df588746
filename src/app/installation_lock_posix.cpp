// POSIX: an exclusive flock on the lock file, which the system drops with the last
// descriptor of its open file, whichever process holds that descriptor.
#include "descriptor_posix.h"
#include "installation_lock.h"
#include "manifest.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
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

// The descriptor a text of decimal digits names; none for any other text.
std::optional<int> descriptorIn(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

bool isOpenOn(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The inherited descriptor of the lock file, taken out of the environment.
std::optional<Descriptor> handedOverFile(const fs::path& path) {
    const char* const value = std::getenv(handedOverLockVariable);
    if (value == nullptr)
        return std::nullopt;
    const std::optional<int> fd = descriptorIn(value);
    (void)unsetenv(handedOverLockVariable);
    if (!fd || !isOpenOn(*fd, path) || fcntl(*fd, F_SETFD, FD_CLOEXEC) != 0)
        return std::nullopt;
    return Descriptor(*fd);
}

Descriptor lockFile(const fs::path& path) {
    if (std::optional<Descriptor> handedOver = handedOverFile(path))
        return std::move(*handedOver);
    return Descriptor(openLockFile(path));
}

} // namespace

InstallationLock lockInstallation(const fs::path& installRoot) {
    const fs::path path = installRoot / lockName;
    Descriptor file = lockFile(path);
    if (file.get() < 0 || !isRegularFile(file.get()))
        throw unwritableFile(path);
    // On the open file that already holds the lock, as a handed-over one does, this succeeds.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw anotherUpdaterFailure();
        throw unwritableFile(path);
    }
    return InstallationLock(new InstallationLockHandle{std::move(file)});
}

void handOverLock(InstallationLock& lock) noexcept {
    if (!lock)
        return;
    const int fd = lock->file.get();
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0 &&
        setenv(handedOverLockVariable, std::to_string(fd).c_str(), 1) == 0)
        return;
    (void)unsetenv(handedOverLockVariable);
    lock.reset();
}

} // namespace zorva
