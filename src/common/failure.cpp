/*
 * Builds the failures the updater throws, each with a message, a kind and the places it concerns,
 * and decides how paths read in those messages. PathsShownAs objects form a chain per thread,
 * newest first, which messagePath searches for a name to show instead of the real path. The shown
 * name goes into the message only: the places keep the real paths, which concernsFolder compares
 * later.
 */
#include "common.h"
#include "system_errors.h"

#include <algorithm>
#include <vector>

namespace zorva {
namespace {

thread_local const PathsShownAs* innermostShown = nullptr;

// The names of `path` after those of `folder`, as written, when it begins with them and goes
// on: "<folder>/../x" gives "..", "x".
std::optional<std::vector<fs::path>> namesBelow(const fs::path& folder, const fs::path& path) {
    std::vector<fs::path> names(path.begin(), path.end());
    std::vector<fs::path> leading(folder.begin(), folder.end());
    // "/t/x/" iterates as "/", "t", "x" and an empty name, which would match no component of
    // "/t/x/a".
    if (!leading.empty() && leading.back().empty())
        leading.pop_back(); // written with a final separator
    // The folder itself does not count as below it. The size test also keeps std::equal from
    // reading past the end of the shorter path.
    if (names.size() <= leading.size() ||
        !std::equal(leading.begin(), leading.end(), names.begin()))
        return std::nullopt;
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(leading.size()));
    return names;
}

} // namespace

PathsShownAs::PathsShownAs(fs::path scratch, std::string name)
    : folder(std::move(scratch)), shownAs(std::move(name)), outer(innermostShown) {
    innermostShown = this;
}

// Objects must end in the reverse order of their making, on the same thread; otherwise the chain
// would point at one that is gone.
PathsShownAs::~PathsShownAs() { innermostShown = outer; }

std::optional<std::string> PathsShownAs::nameOf(const fs::path& path) const {
    std::optional<std::vector<fs::path>> names = namesBelow(folder, path);
    if (!names)
        return outer ? outer->nameOf(path) : std::nullopt;
    // No separator is put after shownAs: with "pack: " for "/t/x", the path "/t/x/a/b" reads
    // "pack: a/b".
    std::string name = shownAs;
    const char* separator = "";
    for (const fs::path& component : *names) {
        name += separator + narrowFromPath(component);
        separator = "/";
    }
    return name;
}

std::string messagePath(const fs::path& path) {
    if (innermostShown)
        if (std::optional<std::string> name = innermostShown->nameOf(path))
            return *name;
    return narrowFromPath(path);
}

Failure::Failure(const std::string& message, FailureKind kind, FailureDetails details)
    : std::runtime_error(message), failureKind(kind), failureDetails(std::move(details)) {}

Failure Failure::prefixed(const std::string& prefix) const {
    return Failure(prefix + what(), failureKind, failureDetails);
}

bool Failure::concernsFolder(const fs::path& folder) const {
    const fs::path within = folder.lexically_normal();
    for (const fs::path& place : failureDetails.places) {
        // Compared by text alone, without asking the disk. For "/a/b", the place "/a/b/c" gives
        // "c" and the folder itself ".", both within; "/a/x" gives "../x", outside. An empty
        // result means no relation could be found, as between an absolute and a relative path.
        const fs::path relative = place.lexically_normal().lexically_relative(within);
        if (!relative.empty() && *relative.begin() != "..")
            return true;
    }
    return false;
}

Failure asFailure(const std::exception& error) {
    // A Failure passed as a plain exception keeps its kind and places; anything else brings only
    // its text.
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
    // Reads as: operation: reason: "first", "second". With no paths it ends after the reason.
    std::string message = operation + ": " + error.message();
    const char* separator = ": ";
    for (const fs::path& path : paths) {
        message += separator;
        message += '"' + messagePath(path) + '"';
        separator = ", ";
    }
    FailureDetails details;
    details.places.assign(paths.begin(), paths.end());
    return Failure(message, kindOfSystemError(error), std::move(details));
}

Failure fileFailure(const std::string& action, const fs::path& path) {
    FailureDetails details;
    details.places.push_back(path);
    return Failure("Unable to " + action + " file: " + messagePath(path), FailureKind::other,
                   std::move(details));
}

Failure unwritableFile(const fs::path& path) {
    FailureDetails details;
    details.places.push_back(path);
    return Failure("Unable to write file: " + messagePath(path), FailureKind::fileInUse,
                   std::move(details));
}

} // namespace zorva
