// The release tool's comparison of a release with the previous one.
#include "previous_release.h"
#include "folder_names.h"
#include "fresh_client.h"
#include "release_files.h"
#include "statements.h"

#include "extract.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace zorva {
namespace {

// Names are matched in comparable form and numbers are ignored, so a modpak republished under a
// new number still counts as offered.
bool offersName(const RemoteModList& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const ModPakEntry& entry) {
        return comparablePublishedName(entry.name) == comparablePublishedName(name);
    });
}

// The name must match exactly as written, so an entry that was respelt or moved to another modpak
// number counts as new. That costs compareRemovals an extra comparison but hides no added entry.
bool hasFileEntry(const FileManifest& list, const FileEntry& entry) {
    return std::any_of(list.begin(), list.end(), [&](const FileEntry& other) {
        return other.modPakNum == entry.modPakNum && other.name == entry.name &&
               other.isDirectory == entry.isDirectory;
    });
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
    // A folder without the file, or one where reading it fails, falls back to the digest in the
    // list. That may be absent too, and compareEntry then draws no conclusion.
    return entry.sha256;
}

// Compares the manifests byte for byte. One that cannot be read in either folder makes the
// releases count as different, so compareSerials does not excuse an equal serial on a guess.
bool sameManifests(const fs::path& previousDir, const fs::path& releaseDir) {
    for (const char* name : publishedManifestNames) {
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

// Sets one release against the one before from the point of view of clients that already applied
// the earlier one. run loads the previous list first, because the later steps read it, then checks
// serials, each entry in both directions, and removals.
class Comparison {
public:
    Comparison(fs::path previous, fs::path release, const RemoteModList& list)
        : previousDir(std::move(previous)), releaseDir(std::move(release)), modPaks(list) {}

    std::vector<ReleaseFinding> run() {
        // A previous list that cannot be read or parsed throws out of run to the caller; it does
        // not become a finding.
        previousModPaks = parseModPakList(
            downloadableFileIn(previousDir, remoteModListName, manifestSizeLimit), Origin::Fetched);
        compareSerials();
        for (const ModPakEntry& entry : modPaks)
            compareEntry(entry);
        for (const ModPakEntry& entry : previousModPaks)
            if (!offersName(modPaks, entry.name))
                add("error", entry,
                    "removed since the previous release: clients that applied it keep its "
                    "files, a fresh client never gets them, and removals would take them from "
                    "every player; keep it in the list, or list its replacement under its name "
                    "and a new number");
        compareRemovals();
        return findings;
    }

private:
    void add(const char* severity, const ModPakEntry& entry, const std::string& text) {
        findings.push_back(ReleaseFinding{severity, entry.name, text, entry.modPakNum});
    }

    void compareSerials() {
        const std::optional<std::uint64_t> previous = highestSerialIn(previousDir);
        const std::optional<std::uint64_t> serial = highestSerialIn(releaseDir);
        // With no serial on either side there is no order to judge, so nothing is reported.
        if (!previous || !serial)
            return;
        const std::string told = "serial " + std::to_string(*serial);
        // With a previous serial of 7, a 6 is an error, an 8 passes, and another 7 passes only
        // when the manifests are the same bytes, that is, when the release is the same one again.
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
        if (containsModPak(previousModPaks, entry)) {
            // Dereferencing `before` relies on containsModPak having matched by the same rule as
            // isSameModPak; otherwise the search could end without a match.
            const auto before =
                std::find_if(previousModPaks.begin(), previousModPaks.end(),
                             [&](const ModPakEntry& other) { return isSameModPak(other, entry); });
            const std::optional<std::string> was = contentOf(previousDir, *before);
            const std::optional<std::string> is = contentOf(releaseDir, entry);
            // Both digests must be known; a missing one is no proof of a change.
            if (was && is && *was != *is)
                add("error", entry,
                    "its bytes changed since the previous release under the same number and "
                    "name: clients that applied it never get the change; publish it under a "
                    "new number");
            return;
        }
        // Only entries new to this release get here. If the previous list had 5 as a.7z, then 5 as
        // b.7z is an error. A name under a new number is the normal way to publish a change, so it
        // earns a warning only while the old entry is still listed beside it.
        for (const ModPakEntry& before : previousModPaks) {
            if (before.modPakNum == entry.modPakNum && before.name != entry.name)
                add("error", entry,
                    "number " + std::to_string(entry.modPakNum) + " was " +
                        printableName(before.name) +
                        " in the previous release: give each modpak a number of its own");
            else if (before.name == entry.name && before.modPakNum != entry.modPakNum &&
                     containsModPak(modPaks, before))
                add("warning", entry,
                    "also listed as " + numberText(before.modPakNum) +
                        ", as in the previous release: a fresh client downloads both");
        }
    }

    // The file-list entries this release adds must take away nothing of what it still offers:
    // the files a fresh client holds without them, and not with them, are lost to every player.
    void compareRemovals() {
        FileManifest fileList;
        FileManifest previousList;
        try {
            fileList = fileListIn(releaseDir);
            previousList = fileListIn(previousDir);
        } catch (const std::exception&) {
            return; // the check of the folder itself tells what is wrong with its file list
        }
        // Holds the entries of this release's file list that the previous one had too. If that is
        // all of them, no removal was added, and the two costly applications below are skipped.
        FileManifest kept;
        std::copy_if(fileList.begin(), fileList.end(), std::back_inserter(kept),
                     [&](const FileEntry& entry) { return hasFileEntry(previousList, entry); });
        if (kept.size() == fileList.size())
            return;
        // Both runs use this release's modpaks and differ only in the file list, so a file missing
        // from the second is lost through the added entries and not through a changed modpak.
        const std::optional<FileWriters> without = applied(kept);
        const std::optional<FileWriters> with = applied(fileList);
        if (!without || !with)
            return; // the check of the folder itself tells why the release cannot be applied
        // Grouped by the modpak that loses files and the removal that takes them, so a directory
        // entry that removes two files of modpak 1 gives one finding with two paths. A file that a
        // later modpak writes again stands in `with` and is not lost.
        std::map<std::pair<std::int32_t, std::string>, std::vector<std::string>> lost;
        for (const auto& [path, writer] : *without)
            if (with->count(path) == 0)
                lost[{writer, removalOf(path, fileList, previousList)}].push_back(path);
        for (const auto& [cause, paths] : lost)
            reportLost(cause.first, cause.second, paths);
    }

    // `paths` holds at least one path, since a group comes into being only when a path is added to
    // it; front() depends on that.
    void reportLost(std::int32_t writer, const std::string& removal,
                    const std::vector<std::string>& paths) {
        const bool one = paths.size() == 1;
        add("error", writtenBy(writer),
            "the file list's removal of " + removal + " takes away " +
                std::to_string(paths.size()) + (one ? " file" : " files") +
                " of this modpak for good (" + paths.front() + (one ? "" : ", ...") +
                "): every player loses files of a modpak the release still offers");
    }

    // The files a fresh client holds with the file list given; nothing when the release cannot
    // be applied.
    std::optional<FileWriters> applied(const FileManifest& fileList) const {
        try {
            // The scratch folder is needed only while the release is applied: the result names
            // files by their path below the root, so it stays usable after `root` is gone.
            const TempFolder root;
            return applyAsAFreshClient(releaseDir, modPaks, fileList, root.path());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The entry of this release's own that removes the path, as the operator wrote it.
    static std::string removalOf(const std::string& path, const FileManifest& fileList,
                                 const FileManifest& previousList) {
        // The first added entry that covers the path wins. The "/" after a directory's name keeps
        // "data" from claiming "database/x", while "data/x" matches.
        for (const FileEntry& entry : fileList) {
            const std::string removed = comparablePublishedName(entry.name);
            if (!hasFileEntry(previousList, entry) &&
                (path == removed || (entry.isDirectory && path.rfind(removed + "/", 0) == 0)))
                return entry.name + (entry.isDirectory ? "/" : "");
        }
        // When no added entry matches by name, the lost path stands in for the removal, so the
        // finding still has something to point at.
        return path;
    }

    // Gives `add` an entry to take name and number from. If no listed modpak has the number, a
    // made-up entry such as "modpak 5" fills in.
    ModPakEntry writtenBy(std::int32_t modPakNum) const {
        const auto found =
            std::find_if(modPaks.begin(), modPaks.end(),
                         [&](const ModPakEntry& entry) { return entry.modPakNum == modPakNum; });
        return found == modPaks.end() ? ModPakEntry{modPakNum, numberText(modPakNum)} : *found;
    }

    fs::path previousDir;
    fs::path releaseDir;
    // A reference to the caller's list, which must outlive this object; comparedWithPrevious uses
    // the object within a single expression.
    const RemoteModList& modPaks;
    RemoteModList previousModPaks;
    std::vector<ReleaseFinding> findings;
};

} // namespace

std::vector<ReleaseFinding> comparedWithPrevious(const fs::path& previousDir,
                                                 const fs::path& releaseDir,
                                                 const RemoteModList& modPaks) {
    return Comparison(previousDir, releaseDir, modPaks).run();
}

} // namespace zorva
