#include "update_course.h"

#include <cmath>

namespace zorva {
namespace {

const char* const welcomeText =
    "Welcome to Zorva. Click OK to synchronize your files with the latest.";
const char* const readyText = "Ready. Click OK to download and apply the next modpaks.";
const char* const upToDateText = "Update complete! You are already up to date.";
const char* const outdatedUpdaterText =
    "Zorva Updater needs an update! Grab the latest and try again.";

} // namespace

int UpdateCourse::run() {
    ReplacementCourse::removeAsideUpdater();
    context.useConfiguration(loadLocalConfig(context.installRoot()));
    context.trustReleases(context.trustedKey());
    PlayerView& view = context.view();
    if (!view.confirm(welcomeText))
        return 0;
    if (!view.runFetches([this] { checkForUpdates(); }, [this] { fetches.cancel(); }))
        return 0;
    if (replacement.offered())
        return replaceThisUpdater();
    const UpdateTarget target = updateTarget();
    if (countPending(plan) == 0) {
        removeFetchedManifests(context.installRoot());
        view.inform(upToDateText);
        return 0;
    }
    return view.runLongWork([&view] { return view.confirm(readyText); },
                            [this, target] { applyModPaks(plan, target, context.view()); },
                            [this](bool) { context.log().note(exitLine(0)); });
}

void UpdateCourse::checkForUpdates() {
    checkUpdaterVersion();
    if (replacement.offered())
        return;
    fetches.fetchPublished(fileManifestName);
    loadPlan(plan, updateTarget());
    if (SignedRelease* release = context.signedRelease()) {
        release->finish(plan.remoteMods);
        context.log().note(release->acceptedText());
    }
}

void UpdateCourse::checkUpdaterVersion() {
    fetches.fetchPublished(remoteConfigName);
    const RemoteConfig remote =
        parseConfigDocument(context.installRoot() / remoteConfigName, Origin::Fetched);
    // Versions are compared by their integer parts; truncating in floating point keeps a
    // huge remote value from overflowing an integer conversion.
    if (std::trunc(context.config().zorvaVersion) == std::trunc(remote.zorvaVersion))
        return;
    replacement.findOffer(fetches, remote.zorvaVersion);
    if (!replacement.offered())
        throw Failure(outdatedUpdaterText, replacement.outsideRoot()
                                               ? FailureKind::updaterOutsideRoot
                                               : FailureKind::outdatedUpdater);
}

int UpdateCourse::replaceThisUpdater() {
    if (const std::optional<int> code = replacement.run())
        return *code;
    throw Failure(outdatedUpdaterText, FailureKind::outdatedUpdater);
}

UpdateTarget UpdateCourse::updateTarget() {
    UpdateTarget target{
        context.installRoot(), context.config().url,
        [this](const std::string& url, const fs::path& destination, const FetchRules& rules) {
            fetches.fetch(url, destination, rules);
        }};
    if (context.signedRelease())
        target.checkManifest = [this](const std::string& name) { fetches.checkSignature(name); };
    return target;
}

} // namespace zorva
