#pragma once
// Inside apply: the folder where a modpak downloaded early waits for its step, and the
// unfinished downloads a killed run left there.

#include "apply.h"

namespace zorva {

// zorvaupdater.next in the installation root.
fs::path waitingFolder(const fs::path& installRoot);

// Where the modpak waits once downloaded early. Throws as pathFromPublishedName.
fs::path waitingFileOf(const ModPakEntry& modPak, const fs::path& installRoot);

// Keeps the part files and records of pending modpaks that a killed run left waiting, to be
// continued, and the kept archives of pending modpaks (keepCheckedArchive), and removes
// everything else, the folder itself when nothing stays. Anything there that is not the
// updater's own folder (isOwnFolder) is removed, never followed.
void tidyWaitingFolder(const UpdatePlan& plan, const fs::path& installRoot);

// Makes the updater's own folder (makeOwnFolder), or keeps the one a run left; false when
// none can be had, and then nothing waits there.
bool prepareWaitingFolder(const fs::path& installRoot);

// Removes the updater's own folder with everything in it; anything else there is left alone.
void removeWaitingFolder(const fs::path& installRoot) noexcept;

// A modpak fetched in turn continues the download that a killed run left waiting for it:
// its part file and record take the place of the destination's.
void continueWaitingDownload(const ModPakEntry& modPak, const fs::path& destination,
                             const fs::path& installRoot);

// A modpak that arrived whole and matched the size and SHA-256 its entry states, and whose
// unpacking then failed, waits here for the next run instead of going. Errors are ignored:
// the next run then downloads it again.
void keepCheckedArchive(const ModPakEntry& modPak, const fs::path& archive,
                        const fs::path& installRoot) noexcept;

// Whether the modpak that an earlier run kept waits in the folder with the size and SHA-256
// its entry states. One that no longer matches is removed.
bool holdsKeptArchive(const ModPakEntry& modPak, const fs::path& installRoot);

// Moves the modpak that an earlier run kept to `destination` when it still has the size and
// SHA-256 its entry states; true when it did. One that no longer matches is removed.
bool takeKeptArchive(const ModPakEntry& modPak, const fs::path& destination,
                     const fs::path& installRoot);

} // namespace zorva
