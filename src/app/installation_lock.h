#pragma once
// Inside app: one updater per installation, through a lock the system drops with its process,
// and what the lock of either platform says when another updater holds the installation.

#include "common.h"

#include <memory>

namespace zorva {

struct InstallationLockHandle; // what the platform keeps open while the lock is held
struct InstallationLockRelease {
    void operator()(InstallationLockHandle* handle) const noexcept;
};
using InstallationLock = std::unique_ptr<InstallationLockHandle, InstallationLockRelease>;

// Locks the installation for this process through the lock file in its root, created when
// missing and left in place afterwards. The operating system drops the lock when the
// process ends in any way, so a crash or a kill leaves none behind. Throws
// "Another Zorva Updater is already updating this installation. Let it finish, then try
// again." (anotherUpdater) while another process holds it, or "Unable to write file: <lock
// file>" (fileInUse) when the lock file cannot be opened (a link or anything but a regular
// file there included).
//
// A lock handed over by the updater that started this process is taken as it stands: the
// environment variable handedOverLockVariable names the inherited descriptor (a handle on
// Windows), which counts only when it is open on this installation's lock file and holds the
// lock or can take it. The variable is cleared either way, and the descriptor is kept from
// the programs this one starts.
InstallationLock lockInstallation(const fs::path& installRoot);

inline constexpr const char* handedOverLockVariable = "ZORVA_INSTALLATION_LOCK";

// Readies the lock for the program this process starts next, which continues its run: the
// program inherits it, so the installation stays locked from one to the other without a
// moment between, and holds it while either of them runs. Where it cannot be handed over,
// the lock is released for the program to take it anew.
void handOverLock(InstallationLock& lock) noexcept;

inline Failure anotherUpdaterFailure() {
    return Failure("Another Zorva Updater is already updating this installation. Let it finish, "
                   "then try again.",
                   FailureKind::anotherUpdater);
}

} // namespace zorva
