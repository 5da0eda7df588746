#include "player_help.h"
#include "run_context.h"
#include "system_name.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <system_error>

namespace zorva {
namespace {

const char* const welcomeText =
    "Welcome to Zorva. Click OK to synchronize your files with the latest.";
const char* const readyText = "Ready. Click OK to download and apply the next modpaks.";
const char* const upToDateText = "Update complete! You are already up to date.";
const char* const outdatedUpdaterText =
    "Zorva Updater needs an update! Grab the latest and try again.";

// The release key the operator built into the updater; empty when none was.
const char* const builtInKey = ZORVA_TRUSTED_KEY;

// A path for the log, which must never end a run: one the system cannot write as text is
// told as such.
std::string loggedPath(const fs::path& path) {
    try {
        return narrowFromPath(path);
    } catch (const Failure&) {
        return "(a path that cannot be written as text)";
    }
}

Failure invalidConfiguredRate(const std::string& written) {
    return Failure("Invalid limitRate in zorvaconfig.json: " + written +
                   " (bytes per second, at least 2K, as in 500K or 2M)");
}

} // namespace

std::string exitLine(int code) { return "Exit code " + std::to_string(code); }

int RunContext::run() {
    const int code = runCourse();
    log.note(exitLine(code));
    return code;
}

int RunContext::runCourse() {
    try {
        // A missing configuration is told before anything is created. The log opens next,
        // so that a second updater refused by the lock tells why in it too; the lock comes
        // before anything else is written, so that such an updater changes nothing else.
        requireLocalConfig(installRoot);
        startLog();
        lock = lockInstallation(installRoot);
        if (options.check != InstallationCheck::none)
            return runCheckCourse(loadTrustedKey(installRoot, builtInKey));
        removeAsideUpdater();
        config = loadLocalConfig(installRoot);
        capDownloadsAsConfigured();
        if (std::optional<PublicKey> key = loadTrustedKey(installRoot, builtInKey))
            signedRelease.emplace(*key, installRoot);
        if (!view.confirm(welcomeText))
            return 0;
        if (!view.runCheck([this] { checkForUpdates(); }, [this] { checkCancelled = true; }))
            return 0;
        if (newUpdater) {
            if (const std::optional<int> code = runNewUpdater())
                return *code;
            throw Failure(outdatedUpdaterText, FailureKind::outdatedUpdater);
        }
        const UpdateTarget target = updateTarget();
        if (countPending(plan) == 0) {
            removeFetchedManifests(installRoot);
            view.inform(upToDateText);
            return 0;
        }
        return view.runModPakLoop([this] { return view.confirm(readyText); },
                                  [this, target] { applyModPaks(plan, target, view); },
                                  [this](bool) { log.note(exitLine(0)); });
    } catch (const std::exception& failure) {
        view.showFailure(asFailure(failure));
        return 1;
    }
}

// A player who only starts the program sets the cap once in zorvaconfig.json; the command
// line holds over it.
void RunContext::capDownloadsAsConfigured() {
    if (options.rateLimit)
        return;
    // A rate is a string such as "2M"; a number, true or null is no rate either.
    if (config.limitRateOfAnotherForm)
        throw invalidConfiguredRate(*config.limitRateOfAnotherForm);
    if (!config.limitRate)
        return;
    const std::optional<std::uint64_t> rate = rateFromText(*config.limitRate);
    if (!rate)
        throw invalidConfiguredRate(*config.limitRate);
    downloader.setRateLimit(*rate);
}

void RunContext::startLog() {
    const fs::path logFile = installRoot / runLogName;
    if (log.open(logFile) == RunLog::Opening::refused)
        std::cerr << "No run log this time: " << loggedPath(logFile)
                  << " is a link or a special file, not a regular file\n";
    // Support reads the root as the system saw it, whatever folder the updater started in.
    std::error_code error;
    const fs::path absoluteRoot = fs::absolute(installRoot, error);
    std::string line = "Zorva Updater " + versionText(updaterVersion) + " starts a " +
                       (options.headless ? "headless" : "windowed") + " run in " +
                       loggedPath(error ? installRoot : absoluteRoot);
    if (options.sourceDir)
        line += " with the source directory " + loggedPath(*options.sourceDir);
    log.note(line + " (system: " + systemName() + ")");
    // Retries and resumed downloads happen inside a step; the log tells their details.
    downloader.setTransferNotes([this](const std::string& note) { log.note(note); });
    // The player sees them too, in plain words, under the bar or in the status window.
    downloader.setTransferEvents(
        [this](const TransferEvent& event) { view.reportNotice(transferNoticeText(event)); });
}

void RunContext::checkForUpdates() {
    checkUpdaterVersion();
    if (newUpdater)
        return;
    fetchPublished(fileManifestName);
    loadPlan(plan, updateTarget());
    if (signedRelease) {
        signedRelease->finish(plan.remoteMods);
        log.note(signedRelease->acceptedText());
    }
}

void RunContext::checkUpdaterVersion() {
    fetchPublished(remoteConfigName);
    const RemoteConfig remote =
        parseConfigDocument(installRoot / remoteConfigName, Origin::Fetched);
    // Versions are compared by their integer parts; truncating in floating point keeps a
    // huge remote value from overflowing an integer conversion.
    if (std::trunc(config.zorvaVersion) == std::trunc(remote.zorvaVersion))
        return;
    newUpdater = offeredUpdater(remote.zorvaVersion);
    if (!newUpdater)
        throw Failure(outdatedUpdaterText, updaterOutsideRoot ? FailureKind::updaterOutsideRoot
                                                              : FailureKind::outdatedUpdater);
}

void RunContext::fetchPublished(const std::string& name) {
    fetch(config.url + name, fetchedFolder / name, FetchRules{manifestSizeLimit, {}});
    if (signedRelease)
        checkSignature(name);
}

} // namespace zorva
