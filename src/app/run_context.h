#pragma once
// Inside app: the record of one run and its course.

#include "app.h"
#include "apply.h"
#include "fetch.h"
#include "logged_view.h"
#include "runlog.h"
#include "selfupdate.h"
#include "ui.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

// The options and the whole state of one run.
class RunContext final {
public:
    // Initialises libcurl for the process; throws "curl_global_init failed". The player's
    // view is chosen here, once: headless or windowed, as the options say.
    explicit RunContext(Options parsedOptions);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The whole run; returns the exit code and throws nothing. Its course goes to the run
    // log in the installation root, once the root is known to hold zorvaconfig.json.
    int run();

private:
    int runCourse();
    void startLog();
    // Throws "Invalid limitRate in zorvaconfig.json: <value> (bytes per second, at least 2K, as
    // in 500K or 2M)".
    void capDownloadsAsConfigured();
    // Throws "Zorva Updater needs an update! Grab the latest and try again." when the
    // server asks for another updater version and offers none for this build; when it offers
    // one, keeps it in newUpdater.
    void checkUpdaterVersion();
    // The fetches that decide the run's course; a cancel stops them at the next chance.
    void checkForUpdates();
    UpdateTarget updateTarget();
    void fetch(const std::string& url, const fs::path& destination, const FetchRules& rules);
    void fetchPublished(const std::string& name);
    void checkSignature(const std::string& manifestName);
    // Defined with the replacement of the updater (updater_replacement.cpp).
    std::optional<UpdaterProgram> offeredUpdater(double requiredVersion);
    // Once the player agrees, the new updater takes this one's place and continues the run:
    // its exit code, or 0 when the player cancels its download; nothing when the player
    // declines it.
    std::optional<int> runNewUpdater();
    void removeUpdaterDocument() noexcept;
    void removeAsideUpdater() noexcept;

    Options options;        // the command line as parsed
    fs::path installRoot;   // a copy of options.root; every local path starts here
    LocalConfig config;     // from zorvaconfig.json, with the updater's version
    RunLog log{newRunId()}; // the run's course, for the player to send to support
    Downloader downloader;  // libcurl's process-wide initialisation
    UpdatePlan plan;        // localMods, remoteMods and fileEntries
    std::optional<SignedRelease> signedRelease; // with a trusted key, the release's checks
    std::optional<UpdaterProgram> newUpdater;   // the updater the server offers in this one's place
    InstallationLock lock; // held from before zorvaconfig.json is rewritten to the end
    std::atomic<bool> checkCancelled{false}; // the player cancelled while checking for updates
    // Destroyed before the downloader: the window's worker may still be downloading.
    std::unique_ptr<PlayerView> shown; // the dialogs and window, or the headless lines
    LoggedView view;                   // what the run tells the player, logged first
};

} // namespace zorva
