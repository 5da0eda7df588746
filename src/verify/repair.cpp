// The repair: each damaged file's right version taken out of the modpak that writes it,
// checked against the index in the working folder, then moved over its place in one step.
#include "extract.h"
#include "files.h"
#include "links.h"
#include "own_folder.h"
#include "trust.h"
#include "verify.h"

#include <map>
#include <system_error>

namespace zorva {
namespace {

bool sameName(const std::string& first, const std::string& second) {
    return comparablePublishedName(first) == comparablePublishedName(second);
}

bool matchesIndex(const fs::path& candidate, const IndexedFile& file) {
    std::error_code error;
    if (fs::file_size(candidate, error) != file.size || error)
        return false;
    return measureFile(candidate).sha256 == file.sha256;
}

// The last published modpak that bears the number.
const ModPakEntry* modPakNumbered(const RemoteModList& modPaks, std::int32_t number) {
    // The loop runs to the end on purpose, as a later entry replaces an earlier one with the same
    // number. The result points into `modPaks`, or is null when no entry bears the number; run
    // relies on that address to tell duplicates apart.
    const ModPakEntry* found = nullptr;
    for (const ModPakEntry& modPak : modPaks)
        if (modPak.modPakNum == number)
            found = &modPak;
    return found;
}

// Frees a file's place for its right version; the reason when it stays taken.
std::optional<std::string> clearPlace(const fs::path& place) {
    std::error_code error;
    if (isDirectoryItself(place)) {
        // Only an empty one goes: one with content may hold the player's files.
        if (!fs::is_empty(place, error) || error)
            return "a directory with content stands there";
        fs::remove(place, error);
        if (error)
            return fileSystemFailure("remove", error, {place}).what();
    }
    fs::create_directories(place.parent_path(), error);
    if (error)
        return fileSystemFailure("create_directories", error, {place.parent_path()}).what();
    // A read-only file is replaced as any other: its mode says the player should not change
    // it, and Windows refuses to move over it.
    if (isRegularFileItself(place))
        fs::permissions(place, fs::perms::owner_write, fs::perm_options::add, error);
    return std::nullopt;
}

// Where a file goes, judged again on the disk as the repair finds it, or why it may not go.
struct Placement {
    std::optional<fs::path> place;
    std::string refusal;
};

Placement placementOf(const IndexedFile& file, const fs::path& installRoot) {
    try {
        if (std::optional<fs::path> place = indexedFileDestination(file.path, installRoot))
            return {std::move(place), {}};
        return {std::nullopt, "it is the updater's configuration, which a repair never changes"};
    } catch (const Failure& failure) {
        return {std::nullopt, failure.what()};
    }
}

// Moves the checked file over its place; the reason when it cannot.
std::optional<std::string> placeFile(const fs::path& checked, const fs::path& place) {
    if (std::optional<std::string> reason = clearPlace(place))
        return reason;
    std::error_code error;
    fs::rename(checked, place, error);
    if (error)
        return fileSystemFailure("rename", error, {checked, place}).what();
    return std::nullopt;
}

class Repair {
public:
    Repair(const fs::path& root, const RepairSource& repairSource, RunReports& runReports)
        : installRoot(root), source(repairSource), reports(runReports) {}

    RepairOutcome run(const std::vector<Finding>& findings) {
        // Grouping by number lets each modpak be fetched once for all of its files, which keep the
        // order of the findings within their group.
        std::map<std::int32_t, std::vector<IndexedFile>> byModPak;
        for (const Finding& finding : findings)
            byModPak[finding.file.modPakNum].push_back(finding.file);
        // One step for the check and two for each modpak number, fetching and restoring: findings
        // from modpaks 2 and 5 give 1 + 2 * 2 = 5.
        total = 1 + 2 * static_cast<std::int32_t>(byModPak.size());
        // Walking the published list instead of the map keeps the order of application. Where two
        // entries bear one number, comparing addresses skips the earlier, so the files are
        // restored once, from the last.
        for (const ModPakEntry& modPak : source.modPaks)
            if (auto files = byModPak.find(modPak.modPakNum);
                files != byModPak.end() &&
                modPakNumbered(source.modPaks, modPak.modPakNum) == &modPak)
                restoreFrom(modPak, files->second);
        // The loop above never meets a number that is not in the published list. Its files are
        // recorded here, so that each finding ends up as either repaired or left.
        for (const auto& [number, files] : byModPak)
            if (modPakNumbered(source.modPaks, number) == nullptr)
                for (const IndexedFile& file : files)
                    leave(file, "no applied modpak " + std::to_string(number) + " is published");
        // Flushing once, after the last move, covers all the placed files. If it fails, the caller
        // gets the failure and no outcome.
        if (const std::error_code error = flushToDisk(installRoot, placed))
            throw Failure("Unable to flush the repaired files to disk: " + error.message());
        return outcome;
    }

private:
    // What a failed repair made in the working folder goes with it.
    void restoreFrom(const ModPakEntry& modPak, const std::vector<IndexedFile>& files) {
        const fs::path folder =
            source.workingFolder / ("repair-" + std::to_string(modPak.modPakNum));
        try {
            restoreThrough(folder, modPak, files);
        } catch (...) {
            removeTree(folder);
            throw;
        }
        removeTree(folder);
    }

    // A download that an earlier repair left unfinished in the folder's own "modpak" folder
    // is continued; the files taken out of it go to a folder made anew. Every folder on the
    // way is the updater's own, never one found there and followed.
    void restoreThrough(const fs::path& folder, const ModPakEntry& modPak,
                        const std::vector<IndexedFile>& files) {
        const std::string number = std::to_string(modPak.modPakNum);
        const fs::path fetched = folder / "modpak" / plainFileNameOf(modPak.name);
        report("Fetching modpak " + number);
        for (const fs::path& own : {folder, fetched.parent_path()})
            if (!makeOwnFolder(own))
                throw ownFolderFailure(own);
        source.fetch(modPak, fetched);
        ++done;
        report("Restoring files of modpak " + number);
        if (!makeFreshFolder(folder / "files"))
            throw ownFolderFailure(folder / "files");
        const std::map<std::string, fs::path> candidates =
            takenOut(modPak, fetched, folder / "files", files);
        for (const IndexedFile& file : files)
            restore(file, candidates, modPak);
        ++done;
    }

    std::map<std::string, fs::path> takenOut(const ModPakEntry& modPak, const fs::path& fetched,
                                             const fs::path& destination,
                                             const std::vector<IndexedFile>& files) {
        std::set<std::string> names;
        for (const IndexedFile& file : files)
            names.insert(file.path);
        if (isArchiveName(modPak.name))
            return extractNamedFiles(
                fetched, destination, names,
                ExtractionWatch{[this](std::uint64_t read, std::uint64_t size) {
                    reports.reportAmount({StepAmount::Kind::Unpack, read, size});
                }});
        // A plain modpak can supply only the file it is itself. Any other name stays out of the
        // map, and restore then leaves that file with a reason.
        std::map<std::string, fs::path> itself;
        for (const std::string& name : names)
            if (sameName(name, modPak.name))
                itself[name] = fetched;
        return itself;
    }

    void restore(const IndexedFile& file, const std::map<std::string, fs::path>& candidates,
                 const ModPakEntry& modPak) {
        const auto candidate = candidates.find(file.path);
        if (candidate == candidates.end() || !matchesIndex(candidate->second, file)) {
            leave(file, "modpak " + std::to_string(modPak.modPakNum) +
                            " does not hold it as the release's index states");
            return;
        }
        const Placement placement = placementOf(file, installRoot);
        if (!placement.place) {
            leave(file, placement.refusal);
            return;
        }
        if (std::optional<std::string> reason = placeFile(candidate->second, *placement.place)) {
            leave(file, *reason);
            return;
        }
        placed.push_back(*placement.place);
        outcome.repaired.push_back(file);
        report(repairedText(file));
    }

    void leave(const IndexedFile& file, const std::string& reason) {
        outcome.left.push_back(LeftFile{file, reason});
        report(leftFileText(outcome.left.back()));
    }

    // File lines repeat the current counters. With one modpak, fetching shows step 1 of 3, and
    // restoring and its file lines show 2 of 3.
    void report(const std::string& text) {
        reports.reportProgress(ProgressStep{done, total, text});
    }

    const fs::path& installRoot;
    const RepairSource& source;
    RunReports& reports;
    RepairOutcome outcome;
    std::vector<fs::path> placed;
    std::int32_t total = 1;
    std::int32_t done = 1; // the check's step
};

} // namespace

RepairOutcome repairInstallation(const fs::path& installRoot, const std::vector<Finding>& findings,
                                 const RepairSource& source, RunReports& reports) {
    Repair repair(installRoot, source, reports);
    return repair.run(findings);
}

} // namespace zorva
