#pragma once
// Applying modpaks: unpacking an archive inside the installation root, the update plan
// and the modpak loop that brings an installation up to date.

#include "common.h"
#include "fetch.h"
#include "manifest.h"
#include "report.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorva {

// ---- Archive extraction -------------------------------------------------------------

// What an extraction tells and asks as it goes: how far it has read through the archive
// file (of its size), and how many bytes another writer still means to put on the same
// disk, which the disk guard counts as taken.
struct ExtractionWatch {
    std::function<void(std::uint64_t read, std::uint64_t total)> progress = nullptr;
    std::function<std::uint64_t()> bytesPromised = nullptr;
};

// Unpacks the 7-Zip archive into `destination` (created with its parents). Every entry,
// link target included, is checked before it is written; an entry that would land outside
// the destination stops the extraction with
// "Blocked archive entry outside destination: <target>". Entries written before a
// failure stay. Other failures: "create_directories" / "weakly_canonical" file-system
// failures, "Unable to initialize libarchive", "Unable to open archive: <path> (<text>)",
// "Unable to read archive entry: <text>", "Unable to write archive entry: <text>",
// "Unable to read archive data", "Unable to write archive data". Files whose size the
// archive states are written only while the disk keeps its reserve (requireDiskSpace; small
// files are asked for a megabyte at a time): "Not enough disk space for unpacking <archive
// file name>: ...". Returns the plain files it wrote.
std::vector<fs::path> extractArchive(const fs::path& archive, const fs::path& destination,
                                     const ExtractionWatch& watch = {});

// Whether `target` lands inside `root`: the weakly canonical form of its parent
// directory (of `root` when it has none) is that of `root` or lies below it.
// Throws the "weakly_canonical" file-system failure when a form cannot be computed.
bool landsInside(const fs::path& target, const fs::path& root);

// The name, directly below `root`, of the directory or file through which `target` lands,
// its parent resolved as landsInside does: "a" for root/a/b. Empty when it does not land
// below `root`. Throws as landsInside.
std::string topNameBelow(const fs::path& target, const fs::path& root);

// ---- Update plan and modpak loop ----------------------------------------------------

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

// Same modpak: equal number and byte-for-byte equal name.
bool containsModPak(const std::vector<ModPakEntry>& list, const ModPakEntry& entry);

// Fetches the modpak list and reads it, the fetched file list and the local record
// (when present) into the plan. Before anything is changed, the names that the pending
// modpaks will use are judged, and the run is refused when one holds a control character
// or would touch the updater's own files:
// "Blocked modpak with a control character in its name: <name>",
// "Blocked modpak that would replace one of the updater's own files: <name>",
// "Blocked file list entry with a control character in its name: <name>",
// "Blocked file list entry that would remove one of the updater's own files: <name>"
// (zorvaconfig.json counts as one for the file list: removing it loses the server's address).
// Then the folder where early downloads wait keeps only the unfinished downloads (part file
// and record) that a killed run left for pending modpaks; it goes when nothing pending has one.
void loadPlan(UpdatePlan& plan, const UpdateTarget& target);

// The judgements the run makes of a published name before it changes anything, one name at
// a time, for a tool that checks a release: each throws the failure the run would raise
// (for a modpak, "Blocked modpak outside installation root: <name>" too).
void judgeModPakName(const std::string& name, const fs::path& installRoot);
void judgeFileListName(const std::string& name, const fs::path& installRoot);

// Whether Windows would read the published name (`\` and `/` separating) as something other
// than a file or directory below the root it is joined to: another drive, another machine,
// the device namespace, a device, a stream inside a file, or a name that becomes "..". A
// Windows client refuses such names as it refuses a climb out of the root; a tool on any
// system can ask. Only ASCII characters carry meaning here.
bool reachesBeyondFilesOnWindows(std::string_view name);

// Published modpaks without an equal entry in localMods; duplicates count each time.
std::int32_t countPending(const UpdatePlan& plan);

// Removes every path the file list assigns to the number, when it lies inside the root.
// Errors are ignored.
void removeModPakFiles(const UpdatePlan& plan, const fs::path& installRoot,
                       std::int32_t modPakNum) noexcept;

// Removes the three fetched manifests and their signatures, ignoring errors.
void removeFetchedManifests(const fs::path& installRoot) noexcept;

// Applies every pending modpak in the server's order and reports each step; the first
// failure ends the loop and is reported. While an archive unpacks, the next pending modpak
// (when its step would accept its name) downloads into the waiting folder. If that download
// fails, its failure is reported at the modpak's own step without a second request, unless
// it names the waiting folder; a modpak fetched in turn continues the download that a killed
// run left waiting for it. What a modpak wrote reaches the disk before it is recorded; when
// it cannot: "Unable to flush the files of modpak <number> to disk: <system text>", and the
// modpak is not recorded. Never throws.
void applyModPaks(UpdatePlan& plan, const UpdateTarget& target, RunReports& reports) noexcept;

} // namespace zorva
