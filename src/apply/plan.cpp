// The update plan: what is published, what the installation has, which names the pending
// modpaks will use, judged before anything changes, and what their downloads are held to.
#include "apply.h"
#include "extract.h"
#include "files.h"
#include "links.h"
#include "waiting_folder.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

namespace zorva {
namespace {

// Judged before the loop changes anything, so a hostile release is refused whole.
void checkPendingNames(const UpdatePlan& plan, const fs::path& installRoot) {
    // Both kinds of name are judged against the same normalised root, so a root written with "."
    // or ".." parts does not change the outcome.
    const fs::path root = installRoot.lexically_normal();
    std::set<std::int32_t> pendingNumbers;
    for (const ModPakEntry& modPak : plan.remoteMods) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        judgeModPakNameText(modPak.name, root);
        pendingNumbers.insert(modPak.modPakNum);
    }
    // Entries whose number belongs to no pending modpak are skipped: a bad name listed for one
    // that is already installed does not stop the run.
    for (const FileEntry& entry : plan.fileEntries)
        if (pendingNumbers.count(entry.modPakNum) != 0)
            judgeFileListNameText(entry.name, root);
}

} // namespace

FetchRules fetchRulesFor(const ModPakEntry& modPak) {
    // With neither a size nor a digest stated, nothing is expected of the download. One alone is
    // enough to build the expectation, and the other then stays empty.
    if (!modPak.size && !modPak.sha256)
        return {};
    return FetchRules{std::nullopt,
                      ExpectedContent{"Modpak " + modPak.name, modPak.size, modPak.sha256}};
}

void loadPlan(UpdatePlan& plan, const UpdateTarget& target) {
    const fs::path remoteList = target.installRoot / remoteModListName;
    target.fetch(target.baseUrl + remoteModListName, remoteList, FetchRules{manifestSizeLimit, {}});
    // The list is checked, where the target has a check, before anything in it is parsed.
    if (target.checkManifest)
        target.checkManifest(remoteModListName);
    plan.remoteMods = parseModPakList(remoteList, Origin::Fetched);
    // Only the modpak list is fetched here; the file manifest is read as it already stands in the
    // installation root.
    plan.fileEntries = parseFileManifest(target.installRoot / fileManifestName, Origin::Fetched);
    const fs::path localState = target.installRoot / localModStateName;
    // Without a state file localMods stays as the caller passed it; if empty, every published
    // modpak counts as pending.
    if (pathExists(localState))
        plan.localMods = parseModPakList(localState);
    // Must come before the tidying, which deletes files on the strength of this plan.
    checkPendingNames(plan, target.installRoot);
    tidyWaitingFolder(plan, target.installRoot);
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
        // Caught per entry, so one undecidable name does not keep the rest from being removed, and
        // nothing thrown here leaves a noexcept function.
        try {
            const std::optional<fs::path> path = removablePlace(entry.name, installRoot);
            if (!path)
                continue;
            if (entry.isDirectory) {
                removeTree(*path);
            } else {
                removeQuietly(*path);
            }
        } catch (const std::exception&) {
            // An entry whose place cannot be decided is left alone.
        }
    }
}

void removeFetchedManifests(const fs::path& installRoot) noexcept {
    for (const char* name : publishedManifestNames) {
        removeQuietly(installRoot / name);
        removeQuietly(installRoot / (std::string(name) + signatureSuffix));
    }
}

} // namespace zorva
