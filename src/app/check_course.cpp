#include "check_course.h"
#include "own_folder.h"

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

int CheckCourse::run() {
    const std::optional<PublicKey> key = context.trustedKey();
    // Read, not stamped: a check writes nothing an update would. A repair downloads whole
    // modpaks: held to the player's cap as an update is.
    context.useConfiguration(parseConfigDocument(context.installRoot() / localConfigName));
    context.trustReleases(key);
    PlayerView& view = context.view();
    try {
        if (!view.runFetches([this] { fetchCheckDocuments(); }, [this] { fetches.cancel(); })) {
            removeCheckDocuments();
            return 0;
        }
        // Windowed, the window ends the process once the result has been shown.
        (void)view.runLongWork([] { return true; }, [this] { checkAndRepair(); },
                               [this](bool) {
                                   removeCheckDocuments();
                                   context.log().note(exitLine(0));
                               });
    } catch (const std::exception&) {
        removeCheckDocuments();
        throw;
    }
    removeCheckDocuments();
    return outcome;
}

void CheckCourse::fetchCheckDocuments() {
    const fs::path& folder = fetches.folder();
    prepareWorkingFolder(folder);
    fetches.fetchPublished(remoteConfigName);
    fetches.fetchPublished(remoteModListName);
    try {
        fetches.fetch(context.config().url + contentIndexName, folder / contentIndexName,
                      FetchRules{manifestSizeLimit, {}});
    } catch (const Failure& failure) {
        throw failure.prefixed(std::string("The check could not be made: the release's index of "
                                           "files, ") +
                               contentIndexName + ", could not be fetched: ");
    }
    SignedRelease* release = context.signedRelease();
    if (release)
        fetches.checkSignature(contentIndexName);
    plan.remoteMods = parseModPakList(folder / remoteModListName, Origin::Fetched);
    if (release) {
        release->requireWhole(plan.remoteMods);
        context.log().note(release->acceptedText());
    }
    const fs::path localModState = context.installRoot() / localModStateName;
    if (pathExists(localModState))
        plan.localMods = parseModPakList(localModState);
    contentIndex = parseContentIndex(folder / contentIndexName);
}

void CheckCourse::checkAndRepair() noexcept {
    PlayerView& view = context.view();
    try {
        view.reportProgress(ProgressStep{0, 1, checkingStep});
        const CheckResult checked =
            checkInstallation(context.installRoot(), contentIndex,
                              appliedModPakNumbers(plan.localMods, plan.remoteMods),
                              [&view](std::uint64_t done, std::uint64_t total) {
                                  view.reportAmount({StepAmount::Kind::Check, done, total});
                              });
        const std::vector<std::string> details = checkedDetails(checked);
        const bool verifyOnly = context.options().check == InstallationCheck::verify;
        if (verifyOnly || checked.findings.empty()) {
            outcome = exitCodeFor(checked.findings.empty());
            view.reportSuccess(resultText(checkTotalsText(checked.totals), details));
            return;
        }
        view.reportSuccess(repairAndTell(checked));
    } catch (const std::exception& failure) {
        outcome = 1;
        view.reportFailure(asFailure(failure));
    }
}

// Each finding a step of its own, then the check's last step.
std::vector<std::string> CheckCourse::checkedDetails(const CheckResult& checked) {
    PlayerView& view = context.view();
    std::vector<std::string> details;
    for (const Finding& finding : checked.findings) {
        details.push_back(findingText(finding));
        view.reportProgress(ProgressStep{1, 1, details.back()});
    }
    view.reportProgress(ProgressStep{1, 1, checkedStep});
    return details;
}

std::string CheckCourse::repairAndTell(const CheckResult& checked) {
    const RepairSource source{appliedModPaks(plan), fetches.folder(),
                              [this](const ModPakEntry& modPak, const fs::path& destination) {
                                  fetchModPak(modPak, destination);
                              }};
    const RepairOutcome repaired =
        repairInstallation(context.installRoot(), checked.findings, source, context.view());
    std::vector<std::string> details;
    for (const LeftFile& left : repaired.left)
        details.push_back(leftFileText(left));
    for (const IndexedFile& file : repaired.repaired)
        details.push_back(repairedText(file));
    outcome = exitCodeFor(repaired.left.empty());
    return resultText(checkTotalsText(checked.totals) + " " + repairTotalsText(repaired), details);
}

// Held to what the modpak's entry states, as the modpak loop holds it.
void CheckCourse::fetchModPak(const ModPakEntry& modPak, const fs::path& destination) {
    FetchRules rules = fetchRulesFor(modPak);
    rules.progress = [this](std::uint64_t received, std::uint64_t expected) {
        context.view().reportAmount({StepAmount::Kind::Download, received, expected});
        return true;
    };
    fetches.fetch(context.config().url + modPak.name, destination, rules);
}

// Headless, each finding had its own line already; a window's dialog lists the first ones.
std::string CheckCourse::resultText(const std::string& summary,
                                    const std::vector<std::string>& details) const {
    if (context.options().headless || details.empty())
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
void CheckCourse::removeCheckDocuments() noexcept {
    const fs::path& folder = fetches.folder();
    if (!isOwnFolder(folder))
        return;
    for (const char* name : checkDocuments) {
        std::error_code ignored;
        fs::remove(folder / name, ignored);
        fs::remove(folder / (std::string(name) + signatureSuffix), ignored);
    }
    std::error_code ignored;
    fs::remove(folder, ignored);
}

} // namespace zorva
