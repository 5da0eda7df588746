// When the server asks for another updater version and offers one for this build: the new
// program takes this one's place and continues the run with the same arguments.
#include "extract.h"
#include "files.h"
#include "run_context.h"

namespace zorva {

// Fetched while checking for updates, on the check's thread.
std::optional<UpdaterProgram> RunContext::offeredUpdater(double requiredVersion) {
    const fs::path document = installRoot / updaterDocumentName;
    try {
        fetch(config.url + updaterDocumentName, document,
              onTheUpdatersRoad(FetchRules{manifestSizeLimit, {}}));
    } catch (const Failure& failure) {
        // A server that offers no updater is told of by the usual message alone; the log
        // keeps why.
        log.note("No new updater on offer: " + std::string(failure.what()));
        return std::nullopt;
    }
    std::vector<UpdaterProgram> programs;
    try {
        if (signedRelease) {
            checkSignature(updaterDocumentName);
            // Of the same release as zorvaconfigremote.json: one serial for both.
            signedRelease->finish({});
        }
        programs = parseUpdaterDocument(document);
    } catch (const std::exception&) {
        removeUpdaterDocument();
        throw;
    }
    removeUpdaterDocument();
    return installableHere(chooseUpdater(programs, buildPlatform, requiredVersion));
}

// The updater never writes outside the installation: one that runs from elsewhere (a build
// folder, an operator's own copy trying a release) stays as it is.
std::optional<UpdaterProgram> RunContext::installableHere(std::optional<UpdaterProgram> offer) {
    if (!offer)
        return offer;
    const fs::path installed = runningProgramPath();
    if (landsInside(installed, installRoot))
        return offer;
    updaterOutsideRoot = true;
    log.note("Zorva Updater " + versionText(offer->version) +
             " is on offer, but this one is not replaced: " + narrowFromPath(installed) +
             " lies outside the installation root " + narrowFromPath(fs::absolute(installRoot)));
    return std::nullopt;
}

std::optional<int> RunContext::runNewUpdater() {
    const UpdaterProgram offer = *newUpdater;
    if (!signedRelease)
        refuseUnprotectedUpdater(config.url, options.sourceDir);
    if (!view.confirm(replacementQuestion(offer)))
        return std::nullopt;
    const fs::path installed = runningProgramPath();
    const fs::path downloaded = updaterDownloadPath(offer, installRoot);
    const auto replace = [&] {
        fetch(config.url + offer.name, downloaded, onTheUpdatersRoad(updaterFetchRules(offer)));
        replaceUpdater(installed, downloaded, offer);
    };
    bool replaced = false;
    try {
        replaced = view.runCheck(replace, [this] { checkCancelled = true; });
    } catch (const std::exception&) {
        removeQuietly(downloaded.parent_path()); // only when nothing else waits in it
        throw;
    }
    removeQuietly(downloaded.parent_path());
    if (!replaced)
        return 0;
    log.note("Zorva Updater " + versionText(offer.version) + " took the place of " +
             narrowFromPath(installed) + " and continues the run");
    // The new updater holds the installation's lock on from this one's hands: no other
    // updater can start in between.
    handOverLock(lock);
    return runToEnd(installed, options.arguments);
}

// Without a key nothing but the road vouches for the updater's document and program: every
// hop of it must then be HTTPS, a redirect as much as the address it starts from.
FetchRules RunContext::onTheUpdatersRoad(FetchRules rules) const {
    rules.httpsRedirectsOnly = !signedRelease;
    return rules;
}

void RunContext::removeUpdaterDocument() noexcept {
    removeQuietly(installRoot / updaterDocumentName);
    removeQuietly(installRoot / (std::string(updaterDocumentName) + signatureSuffix));
}

void RunContext::removeAsideUpdater() noexcept {
    try {
        removeAsideProgram(runningProgramPath());
    } catch (const std::exception&) {
        // A leftover is harmless; a later run removes it.
    }
}

} // namespace zorva
