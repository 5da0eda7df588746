#include "system_errors.h"

#include <windows.h>

namespace zorva {

// The file system's answers through the Windows API, which the C++ library passes on as they
// are.
FailureKind kindOfPlatformError(const std::error_code& error) {
    if (error.category() != std::system_category())
        return FailureKind::other;
    switch (error.value()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureKind::diskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FailureKind::fileInUse;
    default:
        return FailureKind::other;
    }
}

} // namespace zorva
