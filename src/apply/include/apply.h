#pragma once
// Bringing an installation up to date: the update plan, read from the published manifests
// and the local record, and the modpak loop that applies what the installation lacks. A
// hostile name refuses the whole release before anything changes; a modpak is recorded only
// once its files are on the disk, so that a run that fails or is killed leaves every modpak it
// recorded applied, and the next run goes on from there.

#include "common.h"
#include "fetch.h"
#include "manifest.h"
#include "report.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorva {

// What an update works from and keeps up to date as it applies each modpak.
struct UpdatePlan {
    LocalModState localMods;  // applied modpaks, in the order applied; the loop appends
    RemoteModList remoteMods; // published modpaks, in the order of application
    FileManifest fileEntries; // paths to remove before each modpak number is applied
};

// The installation being updated and the road published files take to it.
struct UpdateTarget {
    fs::path installRoot;
    std::string baseUrl; // a published file's address is baseUrl followed by its name
    // Brings the file at `url` to `destination`; a manifest comes with a size limit, a
    // modpak with the content its entry states, if any.
    std::function<void(const std::string& url, const fs::path& destination,
                       const FetchRules& rules)>
        fetch;
    // Checks a fetched manifest, by its name, before it is read; empty when nothing is.
    std::function<void(const std::string& name)> checkManifest{};
};

// What a modpak's download is held to wherever a client fetches one, for an update or a
// repair: the size and the SHA-256 its entry states, when it states either, its failures then
// naming it "Modpak <name>"; without either, nothing.
FetchRules fetchRulesFor(const ModPakEntry& modPak);

// Fetches the modpak list and reads it, the fetched file list and the local record
// (when present) into the plan. Before anything is changed, the names that the pending
// modpaks will use are judged (judgeModPakNameText, judgeFileListNameText), and the run is
// refused when one is. Then the folder where early downloads wait is tidied: the unfinished
// downloads of pending modpaks that a killed run left there stay, to be continued, and
// everything else goes, the folder itself when nothing stays. Throws what the fetch, the
// readers of the documents and the judgements throw.
void loadPlan(UpdatePlan& plan, const UpdateTarget& target);

// Published modpaks without an equal entry in localMods; duplicates count each time.
std::int32_t countPending(const UpdatePlan& plan);

// Removes every path the file list assigns to the number, when it lies inside the root.
// Errors are ignored.
void removeModPakFiles(const UpdatePlan& plan, const fs::path& installRoot,
                       std::int32_t modPakNum) noexcept;

// Removes the three fetched manifests and their signatures, ignoring errors.
void removeFetchedManifests(const fs::path& installRoot) noexcept;

// Applies every pending modpak in the server's order and reports each step; the first
// failure ends the loop and is reported. What a modpak wrote reaches the disk before it is
// recorded; when it cannot: "Unable to flush the files of modpak <number> to disk: <system
// text>" (its kind as the system's error says), and the modpak is not recorded. Never throws.
void applyModPaks(UpdatePlan& plan, const UpdateTarget& target, RunReports& reports) noexcept;

} // namespace zorva
