#include "apply.h"
#include "disk_flush.h"
#include "name_rules.h"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

namespace zorva {
namespace {

const char* const allSetText = "Update complete! You are all set to connect.";
const char* const upToDateText = "Update complete! You are already up to date.";

bool isArchiveName(const std::string& name) {
    const std::string suffix = ".7z";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A published name may only ever name something below the installation root, never the
// root itself. Throws the "weakly_canonical" failure when that cannot be decided.
bool namesSomethingInside(const fs::path& path, const fs::path& installRoot) {
    const fs::path last = path.filename();
    if (last.empty() || last == "." || last == "..")
        return false;
    return landsInside(path, installRoot);
}

Failure blockedName(const std::string& what, const std::string& why, const std::string& name) {
    return Failure("Blocked " + what + " " + why + ": " + printableName(name));
}

// A modpak whose entry states its size or digest is held to them.
FetchRules rulesFor(const ModPakEntry& modPak) {
    if (!modPak.size && !modPak.sha256)
        return {};
    return FetchRules{std::nullopt,
                      ExpectedContent{"Modpak " + modPak.name, modPak.size, modPak.sha256}};
}

const char* const controlCharacterReason = "with a control character in its name";

// The name directly below the root that a published name reaches, judged on its text alone:
// quick enough for a file list of 100,000 entries. The loop judges each name again where it
// uses it, links on disk included; a name that cannot be converted is left to it too.
std::string topNameByText(const std::string& name, const fs::path& root) {
    try {
        const fs::path relative =
            (root / pathFromPublishedName(name)).lexically_normal().lexically_relative(root);
        const fs::path first = relative.empty() ? fs::path() : *relative.begin();
        return first.empty() || first == "." || first == ".." ? std::string()
                                                              : narrowFromPath(first);
    } catch (const Failure&) {
        return {};
    }
}

const char* const ownModPakReason = "that would replace one of the updater's own files";

// A modpak may replace zorvaconfig.json (that is how clients move to a new address), but
// none of the files the updater keeps for itself. `root` is in its lexically normal form.
void checkModPakName(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("modpak", controlCharacterReason, name);
    if (isOwnDocumentName(topNameByText(name, root)))
        throw blockedName("modpak", ownModPakReason, name);
}

// The file list removes nothing the updater needs, zorvaconfig.json included.
bool isProtectedFromRemoval(const std::string& topName) {
    return isOwnDocumentName(topName) || isLocalConfigName(topName);
}

void checkFileListName(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("file list entry", controlCharacterReason, name);
    if (isProtectedFromRemoval(topNameByText(name, root)))
        throw blockedName("file list entry", "that would remove one of the updater's own files",
                          name);
}

// Judged before the loop changes anything, so a hostile release is refused whole.
void checkPendingNames(const UpdatePlan& plan, const fs::path& installRoot) {
    const fs::path root = installRoot.lexically_normal();
    std::set<std::int32_t> pendingNumbers;
    for (const ModPakEntry& modPak : plan.remoteMods) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        checkModPakName(modPak.name, root);
        pendingNumbers.insert(modPak.modPakNum);
    }
    for (const FileEntry& entry : plan.fileEntries)
        if (pendingNumbers.count(entry.modPakNum) != 0)
            checkFileListName(entry.name, root);
}

fs::path modPakDestination(const ModPakEntry& modPak, const fs::path& installRoot) {
    if (hasControlCharacter(modPak.name))
        throw blockedName("modpak", controlCharacterReason, modPak.name);
    const fs::path published = pathFromPublishedName(modPak.name);
    fs::path destination = installRoot / published;
    if (reachesBeyondFiles(published) || !namesSomethingInside(destination, installRoot))
        throw Failure("Blocked modpak outside installation root: " + modPak.name);
    // Judged again on disk: an earlier modpak may have made a link that leads to the root.
    if (isOwnDocumentName(topNameBelow(destination, installRoot)))
        throw blockedName("modpak", ownModPakReason, modPak.name);
    return destination;
}

// Judged again when removing: an earlier modpak may have made a link that leads to the root.
bool mayRemove(const FileEntry& entry, const fs::path& path, const fs::path& installRoot) {
    return !hasControlCharacter(entry.name) && namesSomethingInside(path, installRoot) &&
           !isProtectedFromRemoval(topNameBelow(path, installRoot));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

class ModPakLoop {
public:
    ModPakLoop(UpdatePlan& updatePlan, const UpdateTarget& updateTarget, RunReports& runReports)
        : plan(updatePlan), target(updateTarget), reports(runReports) {}

    void run() {
        const std::int32_t pending = countPending(plan);
        total = 2 * pending;
        report(0, "Starting");
        if (pending == 0) {
            finish(upToDateText);
            return;
        }
        for (const ModPakEntry& modPak : plan.remoteMods) {
            if (!containsModPak(plan.localMods, modPak))
                apply(modPak);
        }
        finish(allSetText);
    }

private:
    void apply(const ModPakEntry& modPak) {
        const std::string number = std::to_string(modPak.modPakNum);
        report(done, "Preparing modpak " + number);
        removeModPakFiles(plan, target.installRoot, modPak.modPakNum);
        report(done + 1, "Fetching modpak " + number);
        const fs::path destination = modPakDestination(modPak, target.installRoot);
        target.fetch(target.baseUrl + modPak.name, destination, rulesFor(modPak));
        report(done + 1, "Applying modpak " + number);
        std::vector<fs::path> written{destination};
        if (isArchiveName(modPak.name)) {
            written = extractArchive(destination, target.installRoot);
            removeQuietly(destination);
        }
        // After a crash or a power loss the record must not claim files that never reached
        // the disk; the record itself is flushed when it is written.
        if (const std::error_code error = flushToDisk(target.installRoot, written))
            throw Failure("Unable to flush the files of modpak " + number +
                          " to disk: " + error.message());
        plan.localMods.push_back(modPak);
        writeModPakList(target.installRoot / localModStateName, plan.localMods);
        done += 2;
        report(done, "Applied modpak " + number);
    }

    void finish(const std::string& text) {
        removeFetchedManifests(target.installRoot);
        reports.reportSuccess(text);
    }

    void report(std::int32_t stepsDone, const std::string& text) {
        reports.reportProgress(ProgressStep{stepsDone, total, text});
    }

    UpdatePlan& plan;
    const UpdateTarget& target;
    RunReports& reports;
    std::int32_t total = 0;
    std::int32_t done = 0;
};

} // namespace

bool containsModPak(const std::vector<ModPakEntry>& list, const ModPakEntry& entry) {
    return std::any_of(list.begin(), list.end(), [&](const ModPakEntry& candidate) {
        return candidate.modPakNum == entry.modPakNum && candidate.name == entry.name;
    });
}

void loadPlan(UpdatePlan& plan, const UpdateTarget& target) {
    const fs::path remoteList = target.installRoot / remoteModListName;
    target.fetch(target.baseUrl + remoteModListName, remoteList, FetchRules{manifestSizeLimit, {}});
    if (target.checkManifest)
        target.checkManifest(remoteModListName);
    plan.remoteMods = parseModPakList(remoteList, Origin::Fetched);
    plan.fileEntries = parseFileManifest(target.installRoot / fileManifestName, Origin::Fetched);
    const fs::path localState = target.installRoot / localModStateName;
    if (pathExists(localState))
        plan.localMods = parseModPakList(localState);
    checkPendingNames(plan, target.installRoot);
}

std::int32_t countPending(const UpdatePlan& plan) {
    return static_cast<std::int32_t>(std::count_if(
        plan.remoteMods.begin(), plan.remoteMods.end(),
        [&](const ModPakEntry& modPak) { return !containsModPak(plan.localMods, modPak); }));
}

void removeModPakFiles(const UpdatePlan& plan, const fs::path& installRoot,
                       std::int32_t modPakNum) noexcept {
    for (const FileEntry& entry : plan.fileEntries) {
        if (entry.modPakNum != modPakNum)
            continue;
        try {
            const fs::path published = pathFromPublishedName(entry.name);
            const fs::path path = installRoot / published;
            if (reachesBeyondFiles(published) || !mayRemove(entry, path, installRoot))
                continue;
            std::error_code ignored;
            if (entry.isDirectory)
                fs::remove_all(path, ignored);
            else
                fs::remove(path, ignored);
        } catch (const std::exception&) {
            // An entry whose place cannot be decided is left alone.
        }
    }
}

void judgeModPakName(const std::string& name, const fs::path& installRoot) {
    checkModPakName(name, installRoot.lexically_normal());
    (void)modPakDestination(ModPakEntry{0, name}, installRoot);
}

void judgeFileListName(const std::string& name, const fs::path& installRoot) {
    checkFileListName(name, installRoot.lexically_normal());
}

void removeFetchedManifests(const fs::path& installRoot) noexcept {
    for (const char* name : {fileManifestName, remoteModListName, remoteConfigName}) {
        removeQuietly(installRoot / name);
        removeQuietly(installRoot / (std::string(name) + signatureSuffix));
    }
}

void applyModPaks(UpdatePlan& plan, const UpdateTarget& target, RunReports& reports) noexcept {
    try {
        ModPakLoop(plan, target, reports).run();
    } catch (const std::exception& failure) {
        reports.reportFailure(failure.what());
    }
}

} // namespace zorva
