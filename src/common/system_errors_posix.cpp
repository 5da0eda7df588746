#include "system_errors.h"

namespace zorva {

// The system's codes are the portable ones here.
FailureKind kindOfPlatformError(const std::error_code&) { return FailureKind::other; }

} // namespace zorva
