#pragma once
// Inside app: the record of one run and its course.

#include "app.h"
#include "apply.h"
#include "fetch.h"
#include "logged_view.h"
#include "runlog.h"
#include "selfupdate.h"
#include "ui.h"
#include "verify.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

// "Exit code <n>", the run log's last line.
std::string exitLine(int code);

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
    // The offer, unless this updater lives outside the installation root, which it never
    // writes outside: then none, and the log tells why.
    std::optional<UpdaterProgram> installableHere(std::optional<UpdaterProgram> offer);
    std::optional<int> runNewUpdater();
    FetchRules onTheUpdatersRoad(FetchRules rules) const;
    void removeUpdaterDocument() noexcept;
    void removeAsideUpdater() noexcept;
    // Defined with the check of the installation (check_run.cpp): a --verify or --repair run,
    // which changes nothing but the damaged files a repair puts back. Returns the exit code:
    // 0 when every file matches or was repaired, 2 when files differ, 1 when the check could
    // not be made.
    int runCheckCourse(std::optional<PublicKey> key);
    void fetchCheckDocuments();
    void checkAndRepair() noexcept;
    std::string repairAndTell(const CheckResult& checked);
    void fetchModPak(const ModPakEntry& modPak, const fs::path& destination);
    std::string resultText(const std::string& summary,
                           const std::vector<std::string>& details) const;
    void removeCheckDocuments() noexcept;

    Options options;      // the command line as parsed
    fs::path installRoot; // a copy of options.root; every local path starts here
    // Where the published documents and their signatures are fetched to: the root, or the
    // updater's working folder in a check of the installation, which leaves the root as it is.
    fs::path fetchedFolder;
    LocalConfig config;     // from zorvaconfig.json, with the updater's version
    RunLog log{newRunId()}; // the run's course, for the player to send to support
    Downloader downloader;  // libcurl's process-wide initialisation
    UpdatePlan plan;        // localMods, remoteMods and fileEntries
    std::optional<SignedRelease> signedRelease; // with a trusted key, the release's checks
    std::optional<UpdaterProgram> newUpdater;   // the updater the server offers in this one's place
    // An updater was on offer, but this one lives outside the installation root.
    bool updaterOutsideRoot = false;
    InstallationLock lock; // held from before zorvaconfig.json is rewritten to the end
    std::atomic<bool> checkCancelled{false}; // the player cancelled while checking for updates
    ContentIndex contentIndex; // a check of the installation: the release's, as fetched
    int checkOutcome = 0;      // a check of the installation: its exit code
    // Destroyed before the downloader: the window's worker may still be downloading.
    std::unique_ptr<PlayerView> shown; // the dialogs and window, or the headless lines
    LoggedView view;                   // what the run tells the player, logged first
};

} // namespace zorva
