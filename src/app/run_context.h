#pragma once
// Inside app: the record of one run and its course.

#include "app.h"
#include "apply.h"
#include "fetch.h"
#include "logged_view.h"
#include "runlog.h"
#include "selfupdate.h"
#include "ui.h"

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
    // Nothing when the server asks for this updater's version. Otherwise the exit code of the
    // new updater that took this one's place and continued the run; throws "Zorva Updater
    // needs an update! Grab the latest and try again." when none is on offer or the player
    // declines it.
    std::optional<int> checkUpdaterVersion();
    // Defined with the replacement of the updater (updater_replacement.cpp).
    std::optional<int> runNewUpdater(double requiredVersion);
    std::optional<UpdaterProgram> offeredUpdater(double requiredVersion);
    void removeUpdaterDocument() noexcept;
    void removeAsideUpdater() noexcept;
    UpdateTarget updateTarget();
    void fetchPublished(const std::string& name);
    void checkSignature(const std::string& manifestName);

    Options options;       // the command line as parsed
    fs::path installRoot;  // a copy of options.root; every local path starts here
    LocalConfig config;    // from zorvaconfig.json, with the updater's version
    RunLog log;            // the run's course, for the player to send to support
    Downloader downloader; // libcurl's process-wide initialisation
    UpdatePlan plan;       // localMods, remoteMods and fileEntries
    std::optional<SignedRelease> signedRelease; // with a trusted key, the release's checks
    InstallationLock lock; // held from before zorvaconfig.json is rewritten to the end
    // Destroyed before the downloader: the window's worker may still be downloading.
    std::unique_ptr<PlayerView> shown; // the dialogs and window, or the headless lines
    LoggedView view;                   // what the run tells the player, logged first
};

} // namespace zorva
