// A run that checks the installation against the release's content index, and on request
// puts back the files that are missing or differ. It fetches what it needs into the updater's
// working folder and takes it away again: the installation changes only where a repair puts a
// file back.
#include "own_folder.h"
#include "run_context.h"

#include <system_error>

namespace zorva {
namespace {

// A window cannot list thousands of files; the run log holds every one.
constexpr std::size_t detailsShown = 2;

const char* const checkingStep = "Checking files";
const char* const checkedStep = "Checked files";

// The fetched documents and their signatures, each removed when the check ends.
const char* const checkDocuments[] = {remoteConfigName, remoteModListName, contentIndexName};

// Whatever else stands there goes first; another user's folder that cannot go ends the check.
void prepareWorkingFolder(const fs::path& folder) {
    if (!makeOwnFolder(folder))
        throw ownFolderFailure(folder);
}

RemoteModList appliedModPaks(const UpdatePlan& plan) {
    RemoteModList applied;
    for (const ModPakEntry& modPak : plan.remoteMods)
        if (containsModPak(plan.localMods, modPak))
            applied.push_back(modPak);
    return applied;
}

int exitCodeFor(bool everythingMatches) { return everythingMatches ? 0 : 2; }

} // namespace

int RunContext::runCheckCourse(std::optional<PublicKey> key) {
    // Read, not stamped: a check writes nothing an update would.
    config = parseConfigDocument(installRoot / localConfigName);
    // A repair downloads whole modpaks: held to the player's cap as an update is.
    capDownloadsAsConfigured();
    if (key)
        signedRelease.emplace(*key, installRoot);
    fetchedFolder = installRoot / earlyDownloadFolderName;
    try {
        if (!view.runCheck([this] { fetchCheckDocuments(); }, [this] { checkCancelled = true; })) {
            removeCheckDocuments();
            return 0;
        }
        // Windowed, the window ends the process once the result has been shown.
        (void)view.runModPakLoop([] { return true; }, [this] { checkAndRepair(); },
                                 [this](bool) {
                                     removeCheckDocuments();
                                     log.note(exitLine(0));
                                 });
    } catch (const std::exception&) {
        removeCheckDocuments();
        throw;
    }
    removeCheckDocuments();
    return checkOutcome;
}

void RunContext::fetchCheckDocuments() {
    prepareWorkingFolder(fetchedFolder);
    fetchPublished(remoteConfigName);
    fetchPublished(remoteModListName);
    try {
        fetch(config.url + contentIndexName, fetchedFolder / contentIndexName,
              FetchRules{manifestSizeLimit, {}});
    } catch (const Failure& failure) {
        throw failure.prefixed(std::string("The check could not be made: the release's index of "
                                           "files, ") +
                               contentIndexName + ", could not be fetched: ");
    }
    if (signedRelease)
        checkSignature(contentIndexName);
    plan.remoteMods = parseModPakList(fetchedFolder / remoteModListName, Origin::Fetched);
    if (signedRelease) {
        signedRelease->requireWhole(plan.remoteMods);
        log.note(signedRelease->acceptedText());
    }
    if (pathExists(installRoot / localModStateName))
        plan.localMods = parseModPakList(installRoot / localModStateName);
    contentIndex = parseContentIndex(fetchedFolder / contentIndexName);
}

void RunContext::checkAndRepair() noexcept {
    try {
        view.reportProgress(ProgressStep{0, 1, checkingStep});
        const CheckResult checked = checkInstallation(
            installRoot, contentIndex, appliedModPakNumbers(plan.localMods, plan.remoteMods),
            [this](std::uint64_t done, std::uint64_t total) {
                view.reportAmount({StepAmount::Kind::Download, done, total});
            });
        std::vector<std::string> details;
        for (const Finding& finding : checked.findings) {
            details.push_back(findingText(finding));
            view.reportProgress(ProgressStep{1, 1, details.back()});
        }
        view.reportProgress(ProgressStep{1, 1, checkedStep});
        const std::string summary = checkTotalsText(checked.totals);
        if (options.check == InstallationCheck::verify || checked.findings.empty()) {
            checkOutcome = exitCodeFor(checked.findings.empty());
            view.reportSuccess(resultText(summary, details));
            return;
        }
        view.reportSuccess(repairAndTell(checked));
    } catch (const std::exception& failure) {
        checkOutcome = 1;
        view.reportFailure(asFailure(failure));
    }
}

std::string RunContext::repairAndTell(const CheckResult& checked) {
    const RepairSource source{appliedModPaks(plan), fetchedFolder,
                              [this](const ModPakEntry& modPak, const fs::path& destination) {
                                  fetchModPak(modPak, destination);
                              }};
    const RepairOutcome repaired = repairInstallation(installRoot, checked.findings, source, view);
    std::vector<std::string> details;
    for (const LeftFile& left : repaired.left)
        details.push_back(leftFileText(left));
    for (const IndexedFile& file : repaired.repaired)
        details.push_back(repairedText(file));
    checkOutcome = exitCodeFor(repaired.left.empty());
    return resultText(checkTotalsText(checked.totals) + " " + repairTotalsText(repaired), details);
}

// Held to what the modpak's entry states, as the modpak loop holds it.
void RunContext::fetchModPak(const ModPakEntry& modPak, const fs::path& destination) {
    FetchRules rules = fetchRulesFor(modPak);
    rules.progress = [this](std::uint64_t received, std::uint64_t expected) {
        view.reportAmount({StepAmount::Kind::Download, received, expected});
        return true;
    };
    fetch(config.url + modPak.name, destination, rules);
}

// Headless, each finding had its own line already; a window's dialog lists the first ones.
std::string RunContext::resultText(const std::string& summary,
                                   const std::vector<std::string>& details) const {
    if (options.headless || details.empty())
        return summary;
    std::string text = summary;
    for (std::size_t index = 0; index < details.size() && index < detailsShown; ++index)
        text += "\n" + details[index];
    if (details.size() > detailsShown)
        text += "\n... and " + std::to_string(details.size() - detailsShown) +
                " more, each in the run log";
    return text;
}

// The working folder itself goes only when nothing else waits in it; one that is not the
// updater's own is left alone.
void RunContext::removeCheckDocuments() noexcept {
    if (!isOwnFolder(fetchedFolder))
        return;
    for (const char* name : checkDocuments) {
        std::error_code ignored;
        fs::remove(fetchedFolder / name, ignored);
        fs::remove(fetchedFolder / (std::string(name) + signatureSuffix), ignored);
    }
    std::error_code ignored;
    fs::remove(fetchedFolder, ignored);
}

} // namespace zorva
