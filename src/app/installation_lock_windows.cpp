// Windows: the lock file held open without sharing; the system closes it, and so releases
// the lock, when the process ends.
#include "app.h"
#include "installation_lock.h"
#include "windows_handle.h"

#include <windows.h>

#include <utility>

namespace zorva {

struct InstallationLockHandle {
    HandleOwner file;
};

void InstallationLockRelease::operator()(InstallationLockHandle* handle) const noexcept {
    delete handle;
}

namespace {

// A lock file another user made may be read-only for this one; holding it open without
// sharing needs no more than reading.
HANDLE openLockFile(const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

} // namespace

InstallationLock lockInstallation(const fs::path& installRoot) {
    const fs::path path = installRoot / lockName;
    HandleOwner file = ownedFileHandle(openLockFile(path));
    if (!file) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            throw anotherUpdaterFailure();
        throw unwritableFile(path);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw unwritableFile(path);
    return InstallationLock(new InstallationLockHandle{std::move(file)});
}

} // namespace zorva
