#pragma once
// Inside app: the update, the run's usual course.

#include "apply.h"
#include "replacement_course.h"
#include "run_context.h"

namespace zorva {

// Stamps zorvaconfig.json with this updater's version, greets the player, checks for updates
// behind the status window (the updater's version, the file list, the plan), and then tells
// the player that nothing is pending or applies the pending modpaks: at once when headless,
// behind the progress window when windowed. When the server asks for another updater and
// offers one for this build, the replacement takes the course over instead.
class UpdateCourse final {
public:
    explicit UpdateCourse(RunContext& shared)
        : context(shared), fetches(shared, shared.installRoot()), replacement(shared) {}
    UpdateCourse(const UpdateCourse&) = delete;
    UpdateCourse& operator=(const UpdateCourse&) = delete;

    // Returns the exit code: 0 once up to date, after a cancel and for every windowed run that
    // reaches the progress window; the headless loop's outcome otherwise. Throws what ends the
    // run before the modpak loop, "Zorva Updater needs an update! Grab the latest and try
    // again." among them.
    int run();

private:
    // The fetches that decide the course, on the status window's worker; the player's cancel
    // stops them at the next chance.
    void checkForUpdates();
    // Throws "Zorva Updater needs an update! Grab the latest and try again." when the
    // server asks for another updater version and offers none for this build.
    void checkUpdaterVersion();
    int replaceThisUpdater();
    UpdateTarget updateTarget();

    RunContext& context;
    RunContext::Fetches fetches; // into the root; cancelled while checking for updates
    UpdatePlan plan;             // localMods, remoteMods and fileEntries
    ReplacementCourse replacement;
};

} // namespace zorva
