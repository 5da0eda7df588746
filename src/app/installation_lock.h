#pragma once
// Inside app: what the lock of either platform says when another updater holds the
// installation.

#include "failure.h"

namespace zorva {

inline Failure anotherUpdaterFailure() {
    return Failure("Another Zorva Updater is already updating this installation. Let it finish, "
                   "then try again.",
                   FailureKind::anotherUpdater);
}

} // namespace zorva
