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
// continued, and removes everything else, the folder itself when nothing stays. A folder
// that is a link or not a folder is removed, never followed.
void tidyWaitingFolder(const UpdatePlan& plan, const fs::path& installRoot);

// Makes the folder when no run left one; false when it cannot be made or is not a folder.
bool prepareWaitingFolder(const fs::path& installRoot);

void removeWaitingFolder(const fs::path& installRoot) noexcept;

// A modpak fetched in turn continues the download that a killed run left waiting for it:
// its part file and record take the place of the destination's.
void continueWaitingDownload(const ModPakEntry& modPak, const fs::path& destination,
                             const fs::path& installRoot);

} // namespace zorva
