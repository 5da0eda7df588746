#pragma once
// The updater's one failure type: one message for the player, and what the failure is about,
// set where the message is built, so that what the player is told to do and what the updater
// does next never depend on the message's words.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zorva {

namespace fs = std::filesystem;

// What a failure is about, for what the player is told to do and what the updater does next.
enum class FailureKind {
    other,              // none of those below
    network,            // the server could not be reached, or a transfer broke off on its way
    serverRefused,      // the server answered with an HTTP error status
    diskSpace,          // refused before writing: the disk would keep less than its reserve
    diskFull,           // a write found the disk full
    damagedRelease,     // what the server publishes is damaged, or its signature refuses it
    fileInUse,          // a file of the installation could not be written, moved or removed
    outdatedUpdater,    // the server asks for another updater and offers none for this build
    updaterOutsideRoot, // the server asks for another updater; this one lives elsewhere
    anotherUpdater,     // another updater holds the installation
};

// What some kinds know beyond their kind.
struct FailureDetails {
    long httpStatus = 0;               // serverRefused: the status the server answered
    std::uintmax_t shortMegabytes = 0; // diskSpace: how much more room the write needs
    fs::path folder{};                 // diskSpace: the nearest existing folder of the write
    // The local files and folders the failure concerns, as the message names them.
    std::vector<fs::path> places{};
};

// Every failure the updater raises: its message, told to the player as it stands, its kind
// and what that kind knows.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, FailureKind kind = FailureKind::other,
                     FailureDetails details = {});
    explicit Failure(const char* message) : Failure(std::string(message)) {}

    FailureKind kind() const noexcept { return failureKind; }
    const FailureDetails& details() const noexcept { return failureDetails; }
    // The same failure told after `prefix`: "<prefix><message>", its kind and details kept.
    Failure prefixed(const std::string& prefix) const;
    // Whether one of its places is `folder` or lies below it, as the paths are written.
    bool concernsFolder(const fs::path& folder) const;

private:
    FailureKind failureKind;
    FailureDetails failureDetails;
};

// The failure that escaped as `error`: itself when it is one, else one of kind `other` with
// its message.
Failure asFailure(const std::exception& error);

// A path as a message names it: its narrow text, or, for a path below the folder of a
// PathsShownAs that this thread keeps, the name it stands for there.
std::string messagePath(const fs::path& path);

// While it lives, every message this thread builds names a path below `folder` as `shownAs`
// followed by the rest of the path, with "/" between its names: the release tool checks scratch
// copies of a release and names their files as the operator knows them. Scopes nest; the
// innermost that holds a path names it.
class PathsShownAs {
public:
    PathsShownAs(fs::path folder, std::string shownAs);
    ~PathsShownAs();
    PathsShownAs(const PathsShownAs&) = delete;
    PathsShownAs& operator=(const PathsShownAs&) = delete;

    // The name of `path` within this scope or an outer one; none when no scope holds it.
    std::optional<std::string> nameOf(const fs::path& path) const;

private:
    fs::path folder;
    std::string shownAs;
    const PathsShownAs* outer;
};

// A failure of a standard file-system operation, worded
// `operation: system text: "path1", "path2"` (the path part only when paths are given). A full
// disk is diskFull; a file the system keeps from the updater (access denied, busy, shared) is
// fileInUse; the paths are its places.
Failure fileSystemFailure(const std::string& operation, const std::error_code& error,
                          std::initializer_list<fs::path> paths = {});

// "Unable to <action> file: <path>", as in "Unable to create file: /root/a.7z.part"; other,
// the path its place.
Failure fileFailure(const std::string& action, const fs::path& path);
// "Unable to write file: <path>": a file the installation holds that the updater cannot
// replace, which the game or another program may keep open; fileInUse, the path its place.
Failure unwritableFile(const fs::path& path);

// What a system error says of the failure it causes: diskFull, fileInUse or other.
FailureKind kindOfSystemError(const std::error_code& error);

} // namespace zorva
