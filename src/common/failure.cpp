#include "common.h"
#include "system_errors.h"

namespace zorva {

Failure::Failure(const std::string& message, FailureKind kind, FailureDetails details)
    : std::runtime_error(message), failureKind(kind), failureDetails(std::move(details)) {}

Failure Failure::prefixed(const std::string& prefix) const {
    return Failure(prefix + what(), failureKind, failureDetails);
}

bool Failure::concernsFolder(const fs::path& folder) const {
    const fs::path within = folder.lexically_normal();
    for (const fs::path& place : failureDetails.places) {
        const fs::path relative = place.lexically_normal().lexically_relative(within);
        if (!relative.empty() && *relative.begin() != "..")
            return true;
    }
    return false;
}

Failure asFailure(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return *failure;
    return Failure(error.what());
}

FailureKind kindOfSystemError(const std::error_code& error) {
    if (error == std::errc::no_space_on_device)
        return FailureKind::diskFull;
    if (error == std::errc::permission_denied || error == std::errc::device_or_resource_busy)
        return FailureKind::fileInUse;
    return kindOfPlatformError(error);
}

Failure fileSystemFailure(const std::string& operation, const std::error_code& error,
                          std::initializer_list<fs::path> paths) {
    std::string message = operation + ": " + error.message();
    const char* separator = ": ";
    for (const fs::path& path : paths) {
        message += separator;
        message += '"' + narrowFromPath(path) + '"';
        separator = ", ";
    }
    FailureDetails details;
    details.places.assign(paths.begin(), paths.end());
    return Failure(message, kindOfSystemError(error), std::move(details));
}

Failure fileFailure(const std::string& action, const fs::path& path) {
    FailureDetails details;
    details.places.push_back(path);
    return Failure("Unable to " + action + " file: " + narrowFromPath(path), FailureKind::other,
                   std::move(details));
}

Failure unwritableFile(const fs::path& path) {
    FailureDetails details;
    details.places.push_back(path);
    return Failure("Unable to write file: " + narrowFromPath(path), FailureKind::fileInUse,
                   std::move(details));
}

} // namespace zorva
