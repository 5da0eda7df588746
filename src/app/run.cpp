#include "app.h"

#include <cmath>
#include <exception>

namespace zorva {
namespace {

const char* const welcomeText =
    "Welcome to Zorva. Click OK to synchronize your files with the latest.";
const char* const readyText = "Ready. Click OK to download and apply the next modpaks.";
const char* const upToDateText = "Update complete! You are already up to date.";
const char* const outdatedUpdaterText =
    "Zorva Updater needs an update! Grab the latest and try again.";

} // namespace

int RunContext::run() {
    try {
        // A second updater on the same installation must touch nothing, so the lock is
        // taken first; a missing configuration is still told before anything is created.
        requireLocalConfig(installRoot);
        lock = lockInstallation(installRoot);
        config = loadLocalConfig(installRoot);
        if (std::optional<PublicKey> key = loadTrustedKey(installRoot))
            signedRelease.emplace(*key, installRoot);
        if (!confirm(welcomeText))
            return 0;
        checkUpdaterVersion();
        fetchPublished(fileManifestName);
        const UpdateTarget target = updateTarget();
        loadPlan(plan, target);
        if (signedRelease)
            signedRelease->finish(plan.remoteMods);
        if (countPending(plan) == 0) {
            removeFetchedManifests(installRoot);
            inform(upToDateText);
            return 0;
        }
        if (options.headless) {
            applyModPaks(plan, target, *this);
            return exitCode;
        }
        if (!confirm(readyText))
            return 0;
        return runProgressWindow(window, [this, target] { applyModPaks(plan, target, *this); });
    } catch (const std::exception& failure) {
        (void)confirm(failure.what());
        return 1;
    }
}

void RunContext::checkUpdaterVersion() {
    fetchPublished(remoteConfigName);
    const RemoteConfig remote =
        parseConfigDocument(installRoot / remoteConfigName, Origin::Fetched);
    // Versions are compared by their integer parts; truncating in floating point keeps a
    // huge remote value from overflowing an integer conversion.
    if (std::trunc(config.zorvaVersion) != std::trunc(remote.zorvaVersion))
        throw Failure(outdatedUpdaterText);
}

void RunContext::fetchPublished(const std::string& name) {
    fetchFile(downloader, options.sourceDir, config.url + name, installRoot / name,
              FetchRules{manifestSizeLimit, {}});
    if (signedRelease)
        checkSignature(name);
}

} // namespace zorva
