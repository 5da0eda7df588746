// Early downloads wait in a folder of the updater's own, where no modpak name, archive entry
// or file-list entry can reach and no one but the running user may write. Nothing but the
// updater's downloads stands there, and no link in it is followed. Where no such folder can be
// had, it is never used: every modpak is then fetched in turn.
#include "waiting_folder.h"
#include "files.h"
#include "links.h"
#include "own_folder.h"
#include "trust.h"

#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace zorva {
namespace {

// Read through one descriptor, never a link: the size and the digest are of the same bytes.
bool hasStatedContent(const fs::path& file, const ModPakEntry& modPak) {
    const std::optional<FileContent> content = measureFileItself(file);
    return content && content->size == *modPak.size && content->sha256 == *modPak.sha256;
}

// The unfinished downloads and kept archives of pending modpaks: their names.
std::set<fs::path> continuableNames(const UpdatePlan& plan, const fs::path& installRoot) {
    std::set<fs::path> names;
    for (const ModPakEntry& modPak : plan.remoteMods) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        try {
            const fs::path name = waitingFileOf(modPak, installRoot).filename();
            names.insert(partFileOf(name));
            names.insert(resumeRecordOf(name));
            if (statesContent(modPak))
                names.insert(name);
        } catch (const Failure&) {
            // A name that cannot be converted is refused at its own step.
        }
    }
    return names;
}

} // namespace

fs::path waitingFolder(const fs::path& installRoot) {
    return installRoot / earlyDownloadFolderName;
}

// Where the modpak waits once downloaded early. Throws as pathFromPublishedName.
fs::path waitingFileOf(const ModPakEntry& modPak, const fs::path& installRoot) {
    return waitingFolder(installRoot) / plainFileNameOf(modPak.name);
}

// A run killed during an early download leaves its part file and record waiting; those of
// pending modpaks stay, to be continued, as do their kept archives, and everything else goes,
// the folder itself when nothing stays. Whatever stands there that is not the updater's own
// folder (a link, a file, another user's folder) is removed (a link only where the platform
// removes links), never followed.
void tidyWaitingFolder(const UpdatePlan& plan, const fs::path& installRoot) {
    const fs::path folder = waitingFolder(installRoot);
    if (!isOwnFolder(folder)) {
        removeTree(folder);
        return;
    }
    const std::set<fs::path> continuable = continuableNames(plan, installRoot);
    std::vector<fs::path> leftOver;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (continuable.count(entry->path().filename()) == 0 || !isRegularFileItself(entry->path()))
            leftOver.push_back(entry->path());
    for (const fs::path& path : leftOver)
        removeTree(path);
    removeQuietly(folder); // only when empty
}

bool prepareWaitingFolder(const fs::path& installRoot) {
    return makeOwnFolder(waitingFolder(installRoot));
}

// Another user's folder that could not be removed is not the updater's to empty.
void removeWaitingFolder(const fs::path& installRoot) noexcept {
    const fs::path folder = waitingFolder(installRoot);
    if (isOwnFolder(folder))
        removeTree(folder);
}

// A modpak fetched in turn continues the download that a killed run left waiting for it:
// its part file and record take the place of the destination's. The destination's record
// goes first and the waiting record is moved last, so a record never stands beside a part
// file it does not describe; a part file without its record is fetched from the start.
void continueWaitingDownload(const ModPakEntry& modPak, const fs::path& destination,
                             const fs::path& installRoot) {
    const fs::path waiting = waitingFileOf(modPak, installRoot);
    if (!isOwnFolder(waitingFolder(installRoot)) || !isRegularFileItself(partFileOf(waiting)) ||
        !isRegularFileItself(resumeRecordOf(waiting)))
        return;
    std::error_code error;
    fs::remove(resumeRecordOf(destination), error);
    if (!error)
        fs::rename(partFileOf(waiting), partFileOf(destination), error);
    if (!error)
        fs::rename(resumeRecordOf(waiting), resumeRecordOf(destination), error);
}

void keepCheckedArchive(const ModPakEntry& modPak, const fs::path& archive,
                        const fs::path& installRoot) noexcept {
    if (!statesContent(modPak) || !prepareWaitingFolder(installRoot))
        return;
    try {
        std::error_code ignored;
        fs::rename(archive, waitingFileOf(modPak, installRoot), ignored);
    } catch (const std::exception&) {
        // A name that cannot be converted: the archive stays where it is.
    }
}

// The archive is checked again: the disk, or a player, may have changed it since.
bool holdsKeptArchive(const ModPakEntry& modPak, const fs::path& installRoot) {
    if (!statesContent(modPak))
        return false;
    const fs::path kept = waitingFileOf(modPak, installRoot);
    if (!isOwnFolder(waitingFolder(installRoot)) || !isRegularFileItself(kept))
        return false;
    if (hasStatedContent(kept, modPak))
        return true;
    removeQuietly(kept);
    return false;
}

bool takeKeptArchive(const ModPakEntry& modPak, const fs::path& destination,
                     const fs::path& installRoot) {
    if (!holdsKeptArchive(modPak, installRoot))
        return false;
    std::error_code error;
    fs::rename(waitingFileOf(modPak, installRoot), destination, error);
    return !error;
}

} // namespace zorva
