#include "replacement_course.h"
#include "extract.h"
#include "files.h"

namespace zorva {

void ReplacementCourse::removeAsideUpdater() noexcept {
    try {
        removeAsideProgram(runningProgramPath());
    } catch (const std::exception&) {
        // A leftover is harmless; a later run removes it.
    }
}

void ReplacementCourse::findOffer(RunContext::Fetches& checking, double requiredVersion) {
    offer = installableHere(offeredUpdater(checking, requiredVersion));
}

// Fetched while checking for updates, on the check's thread.
std::optional<UpdaterProgram> ReplacementCourse::offeredUpdater(RunContext::Fetches& checking,
                                                                double requiredVersion) {
    const fs::path document = context.installRoot() / updaterDocumentName;
    try {
        checking.fetch(context.config().url + updaterDocumentName, document,
                       onTheUpdatersRoad(FetchRules{manifestSizeLimit, {}}));
    } catch (const Failure& failure) {
        // A server that offers no updater is told of by the usual message alone; the log
        // keeps why.
        context.log().note("No new updater on offer: " + std::string(failure.what()));
        return std::nullopt;
    }
    std::vector<UpdaterProgram> programs;
    try {
        if (SignedRelease* release = context.signedRelease()) {
            checking.checkSignature(updaterDocumentName);
            // Of the same release as zorvaconfigremote.json: one serial for both.
            release->finish({});
        }
        programs = parseUpdaterDocument(document);
    } catch (const std::exception&) {
        removeUpdaterDocument();
        throw;
    }
    removeUpdaterDocument();
    return chooseUpdater(programs, buildPlatform, requiredVersion);
}

// The updater never writes outside the installation: one that runs from elsewhere (a build
// folder, an operator's own copy trying a release) stays as it is.
std::optional<UpdaterProgram>
ReplacementCourse::installableHere(std::optional<UpdaterProgram> program) {
    if (!program)
        return program;
    const fs::path installed = runningProgramPath();
    const fs::path& root = context.installRoot();
    if (landsInside(installed, root))
        return program;
    updaterOutsideRoot = true;
    context.log().note("Zorva Updater " + versionText(program->version) +
                       " is on offer, but this one is not replaced: " + narrowFromPath(installed) +
                       " lies outside the installation root " + narrowFromPath(fs::absolute(root)));
    return std::nullopt;
}

std::optional<int> ReplacementCourse::run() {
    const UpdaterProgram program = *offer;
    if (!context.signedRelease())
        refuseUnprotectedUpdater(context.config().url, context.options().sourceDir);
    if (!context.view().confirm(replacementQuestion(program)))
        return std::nullopt;
    const fs::path installed = runningProgramPath();
    if (!takePlace(program, installed))
        return 0;
    context.log().note("Zorva Updater " + versionText(program.version) + " took the place of " +
                       narrowFromPath(installed) + " and continues the run");
    // The new updater holds the installation's lock on from this one's hands: no other
    // updater can start in between.
    handOverLock(context.lock());
    return runToEnd(installed, context.options().arguments);
}

bool ReplacementCourse::takePlace(const UpdaterProgram& program, const fs::path& installed) {
    const fs::path downloaded = updaterDownloadPath(program, context.installRoot());
    const auto replace = [&] {
        fetches.fetch(context.config().url + program.name, downloaded,
                      onTheUpdatersRoad(updaterFetchRules(program)));
        replaceUpdater(installed, downloaded, program);
    };
    bool replaced = false;
    try {
        replaced = context.view().runFetches(replace, [this] { fetches.cancel(); });
    } catch (const std::exception&) {
        removeQuietly(downloaded.parent_path()); // only when nothing else waits in it
        throw;
    }
    removeQuietly(downloaded.parent_path());
    return replaced;
}

// Without a key nothing but the road vouches for the updater's document and program: every
// hop of it must then be HTTPS, a redirect as much as the address it starts from.
FetchRules ReplacementCourse::onTheUpdatersRoad(FetchRules rules) {
    rules.httpsRedirectsOnly = context.signedRelease() == nullptr;
    return rules;
}

void ReplacementCourse::removeUpdaterDocument() noexcept {
    removeQuietly(context.installRoot() / updaterDocumentName);
    removeQuietly(context.installRoot() / (std::string(updaterDocumentName) + signatureSuffix));
}

} // namespace zorva
