// The release tool's comparison of a release with the previous one.
#include "previous_release.h"
#include "release_files.h"
#include "statements.h"

#include <algorithm>

namespace zorva {
namespace {

const char* const manifestNames[] = {remoteConfigName, fileManifestName, remoteModListName};

bool sameEntry(const ModPakEntry& a, const ModPakEntry& b) {
    return a.modPakNum == b.modPakNum && a.name == b.name;
}

bool holds(const RemoteModList& list, const ModPakEntry& entry) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ModPakEntry& other) { return sameEntry(other, entry); });
}

std::string numberText(std::int32_t number) { return "modpak " + std::to_string(number); }

// The SHA-256 of an entry's bytes: the file's own when the folder holds it, else the stated
// one; nothing when neither is known.
std::optional<std::string> contentOf(const fs::path& folder, const ModPakEntry& entry) {
    try {
        const fs::path file = plainFileIn(folder, entry.name);
        if (pathExists(file))
            return measureFile(file).sha256;
    } catch (const std::exception&) {
        // the check of the folder itself names what stands there
    }
    return entry.sha256;
}

bool sameManifests(const fs::path& previousDir, const fs::path& releaseDir) {
    for (const char* name : manifestNames) {
        try {
            if (readWholeFile(plainFileIn(previousDir, name)) !=
                readWholeFile(plainFileIn(releaseDir, name)))
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

class Comparison {
public:
    Comparison(fs::path previous, fs::path release, const RemoteModList& list)
        : previousDir(std::move(previous)), releaseDir(std::move(release)), modPaks(list) {}

    std::vector<Finding> run() {
        previousModPaks = parseModPakList(
            downloadableFileIn(previousDir, remoteModListName, manifestSizeLimit), Origin::Fetched);
        compareSerials();
        for (const ModPakEntry& entry : modPaks)
            compareEntry(entry);
        for (const ModPakEntry& entry : previousModPaks)
            if (!holds(modPaks, entry))
                add("warning", entry,
                    "removed since the previous release: clients that applied it keep its "
                    "files, a fresh client never gets them");
        return findings;
    }

private:
    void add(const char* severity, const ModPakEntry& entry, const std::string& text) {
        findings.push_back(Finding{severity, entry.name, text, entry.modPakNum});
    }

    void compareSerials() {
        const std::optional<std::uint64_t> previous = highestSerialIn(previousDir);
        const std::optional<std::uint64_t> serial = highestSerialIn(releaseDir);
        if (!previous || !serial)
            return;
        const std::string told = "serial " + std::to_string(*serial);
        if (*serial < *previous)
            findings.push_back({"error", remoteModListName,
                                told + " is lower than the previous release's " +
                                    std::to_string(*previous) +
                                    ": every client that accepted that release refuses this one",
                                std::nullopt});
        else if (*serial == *previous && !sameManifests(previousDir, releaseDir))
            findings.push_back(
                {"error", remoteModListName,
                 told + " is the previous release's too: raise it, or the previous release "
                        "stays as good as this one to clients and can be served in its place",
                 std::nullopt});
    }

    void compareEntry(const ModPakEntry& entry) {
        if (holds(previousModPaks, entry)) {
            const auto before =
                std::find_if(previousModPaks.begin(), previousModPaks.end(),
                             [&](const ModPakEntry& other) { return sameEntry(other, entry); });
            const std::optional<std::string> was = contentOf(previousDir, *before);
            const std::optional<std::string> is = contentOf(releaseDir, entry);
            if (was && is && *was != *is)
                add("error", entry,
                    "its bytes changed since the previous release under the same number and "
                    "name: clients that applied it never get the change; publish it under a "
                    "new number");
            return;
        }
        for (const ModPakEntry& before : previousModPaks) {
            if (before.modPakNum == entry.modPakNum && before.name != entry.name)
                add("error", entry,
                    "number " + std::to_string(entry.modPakNum) + " was " +
                        printableName(before.name) +
                        " in the previous release: give each modpak a number of its own");
            else if (before.name == entry.name && before.modPakNum != entry.modPakNum &&
                     holds(modPaks, before))
                add("warning", entry,
                    "also listed as " + numberText(before.modPakNum) +
                        ", as in the previous release: a fresh client downloads both");
        }
    }

    fs::path previousDir;
    fs::path releaseDir;
    const RemoteModList& modPaks;
    RemoteModList previousModPaks;
    std::vector<Finding> findings;
};

} // namespace

std::vector<Finding> comparedWithPrevious(const fs::path& previousDir, const fs::path& releaseDir,
                                          const RemoteModList& modPaks) {
    return Comparison(previousDir, releaseDir, modPaks).run();
}

} // namespace zorva
