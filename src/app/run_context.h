#pragma once
// Inside app: the shared run, which every course of a run stands on: the options, the
// installation root and its configuration, the run log, the downloader, the lock, the
// player's view, and the fetching of published files with their signatures. Which course a
// run takes (an update, a check of the installation, the updater's replacement) is told by
// the classes of the courses, each of which has a RunContext to work with.

#include "command_line.h"
#include "fetch.h"
#include "installation_lock.h"
#include "logged_view.h"
#include "runlog.h"
#include "signed_release.h"
#include "ui.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

// "Exit code <n>", the run log's last line.
std::string exitLine(int code);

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

    // ---- For the courses ------------------------------------------------------------------

    // One course's fetches of published files, into the course's folder. Each course has its
    // own, and so its own cancel: once cancelled, the transfer under way is abandoned (unless
    // its rules watch its progress themselves) and every later fetch throws "Cancelled while
    // checking for updates".
    class Fetches {
    public:
        Fetches(RunContext& context, fs::path folder) : shared(context), into(std::move(folder)) {}
        const fs::path& folder() const { return into; }
        // From the main thread, while the course's worker fetches.
        void cancel() noexcept { cancelled = true; }
        // From the source directory when the options name one, else downloaded.
        void fetch(const std::string& url, const fs::path& destination, const FetchRules& rules);
        // The release's manifest `name` to folder()/name, held to the manifests' size limit,
        // and then checked against its signature when the release is signed.
        void fetchPublished(const std::string& name);
        // The fetched manifest `name` in folder(), checked against its signature, which is
        // fetched beside it (see SignedRelease::checkManifest). Only for a signed release.
        void checkSignature(const std::string& manifestName);

    private:
        RunContext& shared;
        fs::path into;
        std::atomic<bool> cancelled{false};
    };

    const Options& options() const { return parsed; }
    // A copy of options().root; every local path starts here.
    const fs::path& installRoot() const { return root; }
    // From zorvaconfig.json, as the course read it; empty before.
    const LocalConfig& config() const { return configuration; }
    RunLog& log() { return runLog; }
    // What the run tells the player, logged first.
    PlayerView& view() { return loggedView; }
    InstallationLock& lock() { return installationLock; }
    // The release's checks with a trusted key; none without one.
    SignedRelease* signedRelease() { return release ? &*release : nullptr; }

    // The configuration the course read. Its cap on downloads holds from here on, unless the
    // command line set one; throws "Invalid limitRate in zorvaconfig.json: <value> (bytes per
    // second, at least 2K, as in 500K or 2M)".
    void useConfiguration(LocalConfig local);
    // The key releases must be signed with, built in or in the root; throws as
    // loadTrustedKey does.
    std::optional<PublicKey> trustedKey() const;
    // With a key, the release is checked from here on; throws as SignedRelease's constructor
    // does.
    void trustReleases(const std::optional<PublicKey>& key);

private:
    int runCourse();
    void startLog();

    Options parsed;
    fs::path root;
    LocalConfig configuration;
    RunLog runLog{newRunId()}; // the run's course, for the player to send to support
    Downloader downloader;     // libcurl's process-wide initialisation
    std::optional<SignedRelease> release;
    InstallationLock installationLock; // held from before zorvaconfig.json is rewritten to the end
    // Destroyed before the downloader: the window's worker may still be downloading.
    std::unique_ptr<PlayerView> shown; // the dialogs and window, or the headless lines
    LoggedView loggedView;
};

} // namespace zorva
