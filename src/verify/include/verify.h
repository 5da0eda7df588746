#pragma once
// Checking an installation against the release's content index: every file an applied modpak
// put there is hashed and compared with what the index says it should be. Files the index
// does not list (saves, screenshots, the player's own mods) are never read. A repair puts
// back exactly the files a check found missing or differing, and changes nothing else: each
// file it puts back is checked against the index before it takes its place in one step.

#include "common.h"
#include "manifest.h"
#include "report.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorva {

// The modpaks whose files a check covers: the numbers of the published modpaks that the local
// record holds with the same number and name. Files of any other modpak are not the
// installation's yet, or no longer.
std::set<std::int32_t> appliedModPakNumbers(const LocalModState& localMods,
                                            const RemoteModList& remoteMods);

// What stands at an indexed file's place when it is not the file the index describes.
struct Finding {
    enum class Kind {
        missing,    // nothing, or a file on the way where a directory should be
        differs,    // a regular file of another size or SHA-256
        unreadable, // a regular file the system would not let the check read
        directory,  // a directory: it may hold the player's files
        link,       // a link, never followed: the release makes regular files only
        special,    // a pipe, a device or a socket, never opened
    };
    IndexedFile file; // the index's entry
    Kind kind = Kind::missing;
};

// What a check went through and found.
struct CheckTotals {
    std::uint64_t files = 0;     // indexed files of applied modpaks, each judged once
    std::uint64_t bytes = 0;     // bytes hashed
    std::uint64_t missing = 0;   // findings of the kind `missing`
    std::uint64_t differing = 0; // every other finding
};

// What a check found, file by file, and its totals.
struct CheckResult {
    std::vector<Finding> findings; // in the order of the index
    CheckTotals totals;
};

// Told the bytes hashed so far (never fewer than before) of the bytes the index states for
// the files checked. Called from the hashing threads, one call at a time.
using CheckProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Checks every indexed file of an applied modpak. Every path of the index is judged as a
// content index entry (IndexedFileJudge) before any file is read, so that one hostile entry
// refuses the whole index; zorvaconfig.json, which the updater rewrites itself on every run,
// is never checked, however the path reaches it. The files are hashed on all of the
// processor's cores, one file per thread at a time, read in large sequential pieces; a file
// whose size differs from the index's is not read. Throws "The check could not be made: "
// followed by the judgement's failure, its kind kept (damagedRelease for a refused path), or
// "Unable to start the check: <system text>" when no thread starts.
CheckResult checkInstallation(const fs::path& installRoot, const ContentIndex& index,
                              const std::set<std::int32_t>& appliedModPaks,
                              const CheckProgress& progress = {});

// One line per finding: "Missing: maps/harbour.map", "Differs: maps/harbour.map",
// "Differs: maps/harbour.map (a directory stands there)", "... (a link stands there)",
// "... (neither a file nor a directory stands there)", "... (it cannot be read)".
std::string findingText(const Finding& finding);

// "Checked 120 files, 3,456,789 bytes: 1 missing, 2 differing." ("1 file", "1 byte")
std::string checkTotalsText(const CheckTotals& totals);

// ---- Repair ---------------------------------------------------------------------------------

// Where a repair takes the right versions of files from.
struct RepairSource {
    // The published modpaks the installation has applied, in the order of application; a file
    // comes from the last one that bears the number its index entry names.
    RemoteModList modPaks;
    // The updater's own folder below the installation root (own_folder.h): each modpak, and the
    // files taken out of it, wait in a folder of the updater's own here until they are checked.
    fs::path workingFolder;
    // Brings the published modpak to `destination` as any modpak is brought, held to the size
    // and SHA-256 its entry states.
    std::function<void(const ModPakEntry& modPak, const fs::path& destination)> fetch;
};

// A file a repair leaves as it is, and why.
struct LeftFile {
    IndexedFile file;
    std::string reason;
};

// What a repair put back and what it left.
struct RepairOutcome {
    std::vector<IndexedFile> repaired; // in the order of the findings
    std::vector<LeftFile> left;
};

// Restores the files of the findings, modpak by modpak: the modpak that writes them is fetched
// into the working folder, only their entries are taken out of it (a modpak that is not an
// archive is its own file), each is checked against its index entry (size and SHA-256), then
// moved over its place in one step. A file the modpak does not hold as the index states, a
// place the published-name rules no longer accept, and a directory with content at a file's
// place (it may hold the player's files; an empty one is replaced) are left, with the reason.
// Reports after the check's one step: "Fetching modpak <n>" and "Restoring files of modpak
// <n>" for each modpak, then a line for each file (repairedText, leftFileText). What stands at
// a modpak's folder in the working folder and is not the updater's own goes first, never
// followed, and the folder goes once the modpak's files are restored or the repair fails.
// Throws what the fetch and the extraction throw, "Unable to make the updater's working
// folder: <folder>", or "Unable to flush the repaired files to disk: <text>" (other).
RepairOutcome repairInstallation(const fs::path& installRoot, const std::vector<Finding>& findings,
                                 const RepairSource& source, RunReports& reports);

// "Repaired: maps/harbour.map"
std::string repairedText(const IndexedFile& file);
// "Not repaired: maps/dock.map (a directory with content stands there)"
std::string leftFileText(const LeftFile& left);
// "Repaired 2 files." or "Repaired 1 file; 1 could not be repaired."
std::string repairTotalsText(const RepairOutcome& outcome);

} // namespace zorva
