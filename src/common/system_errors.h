#pragma once
// Inside common: what the platform's own error codes say of a failure.

#include "failure.h"

namespace zorva {

// diskFull, fileInUse or other, for the errors only this platform's system reports; the
// portable conditions are judged before.
FailureKind kindOfPlatformError(const std::error_code& error);

} // namespace zorva
