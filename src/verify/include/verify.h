#pragma once
// Checking an installation against the release's content index: every file an applied modpak
// put there is hashed and compared with what the index says it should be. Files the index
// does not list (saves, screenshots, the player's own mods) are never read.

#include "common.h"
#include "manifest.h"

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

struct CheckTotals {
    std::uint64_t files = 0;     // indexed files of applied modpaks, each judged once
    std::uint64_t bytes = 0;     // bytes hashed
    std::uint64_t missing = 0;   // findings of the kind `missing`
    std::uint64_t differing = 0; // every other finding
};

struct CheckResult {
    std::vector<Finding> findings; // in the order of the index
    CheckTotals totals;
};

// Told the bytes hashed so far (never fewer than before) of the bytes the index states for
// the files checked. Called from the hashing threads, one call at a time.
using CheckProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Where an indexed file lies, judged as a modpak's published name is, on the disk as it is
// now; nothing for zorvaconfig.json, which the updater rewrites itself on every run. Throws
// "The check could not be made: " followed by indexedFileDestination's failure, for a path
// outside the root (through a link on the way included), at the root itself, among the
// updater's own files, or with a control character.
std::optional<fs::path> indexedPlace(const std::string& path, const fs::path& installRoot);

// Checks every indexed file of an applied modpak. Every path of the index is judged
// (indexedPlace) before any file is read, so that one hostile entry refuses the whole index.
// The files are hashed on all of the processor's cores, one file per thread at a time, read
// in large sequential pieces; a file whose size differs from the index's is not read. Throws
// the judgement's failure, or "Unable to start the check: <system text>" when no thread starts.
CheckResult checkInstallation(const fs::path& installRoot, const ContentIndex& index,
                              const std::set<std::int32_t>& appliedModPaks,
                              const CheckProgress& progress = {});

// One line per finding: "Missing: maps/harbour.map", "Differs: maps/harbour.map",
// "Differs: maps/harbour.map (a directory stands there)", "... (a link stands there)",
// "... (neither a file nor a directory stands there)", "... (it cannot be read)".
std::string findingText(const Finding& finding);

// "Checked 120 files, 3,456,789 bytes: 1 missing, 2 differing."
std::string checkTotalsText(const CheckTotals& totals);

} // namespace zorva
