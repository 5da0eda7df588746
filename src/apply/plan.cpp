#include "apply.h"
#include "disk_flush.h"
#include "name_rules.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace zorva {
namespace {

const char* const allSetText = "Update complete! You are all set to connect.";
const char* const upToDateText = "Update complete! You are already up to date.";

bool isArchiveName(const std::string& name) {
    const std::string suffix = ".7z";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A published name may only ever name something below the installation root, never the
// root itself. Throws the "weakly_canonical" failure when that cannot be decided.
bool namesSomethingInside(const fs::path& path, const fs::path& installRoot) {
    const fs::path last = path.filename();
    if (last.empty() || last == "." || last == "..")
        return false;
    return landsInside(path, installRoot);
}

Failure blockedName(const std::string& what, const std::string& why, const std::string& name) {
    return Failure("Blocked " + what + " " + why + ": " + printableName(name));
}

// A modpak whose entry states its size or digest is held to them.
FetchRules rulesFor(const ModPakEntry& modPak) {
    if (!modPak.size && !modPak.sha256)
        return {};
    return FetchRules{std::nullopt,
                      ExpectedContent{"Modpak " + modPak.name, modPak.size, modPak.sha256}};
}

const char* const controlCharacterReason = "with a control character in its name";

// The name directly below the root that a published name reaches, judged on its text alone:
// quick enough for a file list of 100,000 entries. The loop judges each name again where it
// uses it, links on disk included; a name that cannot be converted is left to it too.
std::string topNameByText(const std::string& name, const fs::path& root) {
    try {
        const fs::path relative =
            (root / pathFromPublishedName(name)).lexically_normal().lexically_relative(root);
        const fs::path first = relative.empty() ? fs::path() : *relative.begin();
        return first.empty() || first == "." || first == ".." ? std::string()
                                                              : narrowFromPath(first);
    } catch (const Failure&) {
        return {};
    }
}

const char* const ownModPakReason = "that would replace one of the updater's own files";

// A modpak may replace zorvaconfig.json (that is how clients move to a new address), but
// none of the files the updater keeps for itself. `root` is in its lexically normal form.
void checkModPakName(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("modpak", controlCharacterReason, name);
    if (isOwnDocumentName(topNameByText(name, root)))
        throw blockedName("modpak", ownModPakReason, name);
}

// The file list removes nothing the updater needs, zorvaconfig.json included.
bool isProtectedFromRemoval(const std::string& topName) {
    return isOwnDocumentName(topName) || isLocalConfigName(topName);
}

void checkFileListName(const std::string& name, const fs::path& root) {
    if (hasControlCharacter(name))
        throw blockedName("file list entry", controlCharacterReason, name);
    if (isProtectedFromRemoval(topNameByText(name, root)))
        throw blockedName("file list entry", "that would remove one of the updater's own files",
                          name);
}

// Judged before the loop changes anything, so a hostile release is refused whole.
void checkPendingNames(const UpdatePlan& plan, const fs::path& installRoot) {
    const fs::path root = installRoot.lexically_normal();
    std::set<std::int32_t> pendingNumbers;
    for (const ModPakEntry& modPak : plan.remoteMods) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        checkModPakName(modPak.name, root);
        pendingNumbers.insert(modPak.modPakNum);
    }
    for (const FileEntry& entry : plan.fileEntries)
        if (pendingNumbers.count(entry.modPakNum) != 0)
            checkFileListName(entry.name, root);
}

fs::path modPakDestination(const ModPakEntry& modPak, const fs::path& installRoot) {
    if (hasControlCharacter(modPak.name))
        throw blockedName("modpak", controlCharacterReason, modPak.name);
    const fs::path published = pathFromPublishedName(modPak.name);
    fs::path destination = installRoot / published;
    if (reachesBeyondFiles(published) || !namesSomethingInside(destination, installRoot))
        throw Failure("Blocked modpak outside installation root: " + modPak.name);
    // Judged again on disk: an earlier modpak may have made a link that leads to the root.
    if (isOwnDocumentName(topNameBelow(destination, installRoot)))
        throw blockedName("modpak", ownModPakReason, modPak.name);
    return destination;
}

// Judged again when removing: an earlier modpak may have made a link that leads to the root.
bool mayRemove(const FileEntry& entry, const fs::path& path, const fs::path& installRoot) {
    return !hasControlCharacter(entry.name) && namesSomethingInside(path, installRoot) &&
           !isProtectedFromRemoval(topNameBelow(path, installRoot));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// ---- The waiting folder ------------------------------------------------------------
// Early downloads wait in a folder of the updater's own, where no modpak name, archive entry
// or file-list entry can reach. Nothing but the updater's downloads stands there, and no link
// in it is followed.

fs::path waitingFolder(const fs::path& installRoot) {
    return installRoot / earlyDownloadFolderName;
}

// Where the modpak waits once downloaded early. Throws as pathFromPublishedName.
fs::path waitingFileOf(const ModPakEntry& modPak, const fs::path& installRoot) {
    return waitingFolder(installRoot) / pathFromPublishedName(modPak.name).filename();
}

// The files a download keeps while it is unfinished: what it has received, and the record
// that lets a later run continue it.
fs::path partFileOf(const fs::path& file) { return fs::path(file) += ".part"; }
fs::path resumeRecordOf(const fs::path& file) { return fs::path(file) += ".part.resume"; }

bool isRegularFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(fs::symlink_status(path, ignored));
}

// The unfinished downloads of pending modpaks that a killed run left waiting: their names.
std::set<fs::path> continuableNames(const UpdatePlan& plan, const fs::path& installRoot) {
    std::set<fs::path> names;
    for (const ModPakEntry& modPak : plan.remoteMods) {
        if (containsModPak(plan.localMods, modPak))
            continue;
        try {
            const fs::path name = waitingFileOf(modPak, installRoot).filename();
            names.insert(partFileOf(name));
            names.insert(resumeRecordOf(name));
        } catch (const Failure&) {
            // A name that cannot be converted is refused at its own step.
        }
    }
    return names;
}

// A run killed during an early download leaves its part file and record waiting; those of
// pending modpaks stay, to be continued, and everything else goes, the folder itself when
// nothing stays. A folder that is a link or not a folder is removed, never followed.
void tidyWaitingFolder(const UpdatePlan& plan, const fs::path& installRoot) {
    const fs::path folder = waitingFolder(installRoot);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        fs::remove_all(folder, error);
        return;
    }
    const std::set<fs::path> continuable = continuableNames(plan, installRoot);
    std::vector<fs::path> leftOver;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (continuable.count(entry->path().filename()) == 0 || !isRegularFile(entry->path()))
            leftOver.push_back(entry->path());
    for (const fs::path& path : leftOver)
        fs::remove_all(path, error);
    (void)fs::remove(folder, error); // only when empty
}

// Makes the folder when no run left one; false when it cannot be made or is not a folder.
bool prepareWaitingFolder(const fs::path& installRoot) {
    const fs::path folder = waitingFolder(installRoot);
    std::error_code error;
    (void)fs::create_directory(folder, error);
    return !error && fs::is_directory(fs::symlink_status(folder, error));
}

void removeWaitingFolder(const fs::path& installRoot) noexcept {
    std::error_code ignored;
    fs::remove_all(waitingFolder(installRoot), ignored);
}

// A modpak fetched in turn continues the download that a killed run left waiting for it:
// its part file and record take the place of the destination's. The destination's record
// goes first and the waiting record is moved last, so a record never stands beside a part
// file it does not describe; a part file without its record is fetched from the start.
void continueWaitingDownload(const ModPakEntry& modPak, const fs::path& destination,
                             const fs::path& installRoot) {
    const fs::path waiting = waitingFileOf(modPak, installRoot);
    if (!isRegularFile(partFileOf(waiting)) || !isRegularFile(resumeRecordOf(waiting)))
        return;
    std::error_code error;
    fs::remove(resumeRecordOf(destination), error);
    if (!error)
        fs::rename(partFileOf(waiting), partFileOf(destination), error);
    if (!error)
        fs::rename(resumeRecordOf(waiting), resumeRecordOf(destination), error);
}

// ---- Early download ------------------------------------------------------------------

// The next pending modpak, downloaded into the waiting folder while this one unpacks and
// moved to its destination at its own step. A download that failed as a fetch is reported
// there as it is, without asking the server again. One that failed at its own place (its
// failure names the waiting folder: the room on the disk there, its part file) or could not
// be moved is fetched in turn, which reports any failure as it happens then.
class EarlyDownload {
public:
    EarlyDownload(const UpdateTarget& target, const ModPakEntry& next, RunReports& reports)
        : modPak(next), waitingFile(waitingFileOf(next, target.installRoot)),
          ownPlace(textOf(waitingFolder(target.installRoot))) {
        FetchRules rules = rulesFor(modPak);
        if (modPak.size)
            toCome = *modPak.size;
        rules.progress = [this, &reports](std::uint64_t received, std::uint64_t expected) {
            toCome = expected > received ? expected - received : 0;
            if (reached)
                reports.reportAmount({StepAmount::Kind::Download, received, expected});
            return !abandoned.load();
        };
        worker = std::thread([this, &target, rules] {
            try {
                target.fetch(target.baseUrl + modPak.name, waitingFile, rules);
                arrived = true;
            } catch (const std::exception& failure) {
                keepIfOfTheFetch(failure.what());
            }
            toCome = 0;
        });
    }
    ~EarlyDownload() {
        abandoned = true;
        if (worker.joinable())
            worker.join();
    }
    EarlyDownload(const EarlyDownload&) = delete;
    EarlyDownload& operator=(const EarlyDownload&) = delete;

    const ModPakEntry& entry() const { return modPak; }
    // What the download will still put on the disk, as far as it is known.
    std::uint64_t bytesToCome() const { return toCome; }

    // Waits for the download, showing its amounts from now on, and moves it to the
    // destination; false when it is not there to move. Throws the failure of the fetch.
    bool placeAt(const fs::path& destination) {
        reached = true;
        if (worker.joinable())
            worker.join();
        if (fetchFailure)
            throw Failure(*fetchFailure);
        if (!arrived)
            return false;
        std::error_code error;
        fs::rename(waitingFile, destination, error);
        return !error;
    }

private:
    // The waiting folder as a failure names it. Empty when it cannot be written as text: every
    // failure then counts as one of its own place, and the modpak is fetched in turn.
    static std::string textOf(const fs::path& folder) {
        try {
            return narrowFromPath(folder);
        } catch (const Failure&) {
            return {};
        }
    }

    void keepIfOfTheFetch(const std::string& text) {
        if (text.find(ownPlace) == std::string::npos)
            fetchFailure = text;
    }

    ModPakEntry modPak;
    fs::path waitingFile;
    std::string ownPlace;
    std::atomic<bool> reached{false};
    std::atomic<bool> abandoned{false};
    std::atomic<std::uint64_t> toCome{0};
    bool arrived = false;
    std::optional<std::string> fetchFailure;
    std::thread worker;
};

class ModPakLoop {
public:
    ModPakLoop(UpdatePlan& updatePlan, const UpdateTarget& updateTarget, RunReports& runReports)
        : plan(updatePlan), target(updateTarget), reports(runReports) {}

    void run() {
        const std::int32_t pending = countPending(plan);
        total = 2 * pending;
        report(0, "Starting");
        if (pending == 0) {
            finish(upToDateText);
            return;
        }
        canDownloadEarly = prepareWaitingFolder(target.installRoot);
        for (std::size_t index = 0; index < plan.remoteMods.size(); ++index) {
            const ModPakEntry& modPak = plan.remoteMods[index];
            if (!containsModPak(plan.localMods, modPak))
                apply(modPak, index);
        }
        early.reset();
        removeWaitingFolder(target.installRoot);
        finish(allSetText);
    }

    // A failure ends the loop: an early download still under way is abandoned first.
    void abandon() noexcept {
        early.reset();
        removeWaitingFolder(target.installRoot);
    }

private:
    void apply(const ModPakEntry& modPak, std::size_t index) {
        const std::string number = std::to_string(modPak.modPakNum);
        report(done, "Preparing modpak " + number);
        removeModPakFiles(plan, target.installRoot, modPak.modPakNum);
        report(done + 1, "Fetching modpak " + number);
        const fs::path destination = modPakDestination(modPak, target.installRoot);
        fetch(modPak, destination);
        report(done + 1, "Applying modpak " + number);
        std::vector<fs::path> written{destination};
        if (isArchiveName(modPak.name)) {
            downloadNextEarly(modPak, index);
            written = extractArchive(destination, target.installRoot, extractionWatch());
            removeQuietly(destination);
        }
        // After a crash or a power loss the record must not claim files that never reached
        // the disk; the record itself is flushed when it is written.
        if (const std::error_code error = flushToDisk(target.installRoot, written))
            throw Failure("Unable to flush the files of modpak " + number +
                          " to disk: " + error.message());
        plan.localMods.push_back(modPak);
        writeModPakList(target.installRoot / localModStateName, plan.localMods);
        done += 2;
        report(done, "Applied modpak " + number);
    }

    void fetch(const ModPakEntry& modPak, const fs::path& destination) {
        std::unique_ptr<EarlyDownload> arrived = std::move(early);
        if (arrived && arrived->entry().modPakNum == modPak.modPakNum &&
            arrived->entry().name == modPak.name && arrived->placeAt(destination))
            return;
        continueWaitingDownload(modPak, destination, target.installRoot);
        FetchRules rules = rulesFor(modPak);
        rules.progress = [this](std::uint64_t received, std::uint64_t expected) {
            reports.reportAmount({StepAmount::Kind::Download, received, expected});
            return true;
        };
        target.fetch(target.baseUrl + modPak.name, destination, rules);
    }

    // The bar follows the archive as it is read; the disk guard counts what the early
    // download still brings.
    ExtractionWatch extractionWatch() {
        return ExtractionWatch{[this](std::uint64_t read, std::uint64_t size) {
                                   reports.reportAmount({StepAmount::Kind::Unpack, read, size});
                               },
                               [this] { return early ? early->bytesToCome() : 0; }};
    }

    // One download at a time runs beside the extraction: the next modpak that is pending once
    // this one is applied, unless its step would refuse its name.
    void downloadNextEarly(const ModPakEntry& current, std::size_t index) {
        if (!canDownloadEarly)
            return;
        for (std::size_t next = index + 1; next < plan.remoteMods.size(); ++next) {
            const ModPakEntry& candidate = plan.remoteMods[next];
            const bool isCurrent =
                candidate.modPakNum == current.modPakNum && candidate.name == current.name;
            if (!isCurrent && !containsModPak(plan.localMods, candidate)) {
                if (isNameAccepted(candidate))
                    early = std::make_unique<EarlyDownload>(target, candidate, reports);
                return;
            }
        }
    }

    // Judged as its step judges it, on the disk as it is now.
    bool isNameAccepted(const ModPakEntry& modPak) const {
        try {
            (void)modPakDestination(modPak, target.installRoot);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    void finish(const std::string& text) {
        removeFetchedManifests(target.installRoot);
        reports.reportSuccess(text);
    }

    void report(std::int32_t stepsDone, const std::string& text) {
        reports.reportProgress(ProgressStep{stepsDone, total, text});
    }

    UpdatePlan& plan;
    const UpdateTarget& target;
    RunReports& reports;
    std::int32_t total = 0;
    std::int32_t done = 0;
    bool canDownloadEarly = false;
    std::unique_ptr<EarlyDownload> early;
};

} // namespace

bool containsModPak(const std::vector<ModPakEntry>& list, const ModPakEntry& entry) {
    return std::any_of(list.begin(), list.end(), [&](const ModPakEntry& candidate) {
        return candidate.modPakNum == entry.modPakNum && candidate.name == entry.name;
    });
}

void loadPlan(UpdatePlan& plan, const UpdateTarget& target) {
    const fs::path remoteList = target.installRoot / remoteModListName;
    target.fetch(target.baseUrl + remoteModListName, remoteList, FetchRules{manifestSizeLimit, {}});
    if (target.checkManifest)
        target.checkManifest(remoteModListName);
    plan.remoteMods = parseModPakList(remoteList, Origin::Fetched);
    plan.fileEntries = parseFileManifest(target.installRoot / fileManifestName, Origin::Fetched);
    const fs::path localState = target.installRoot / localModStateName;
    if (pathExists(localState))
        plan.localMods = parseModPakList(localState);
    checkPendingNames(plan, target.installRoot);
    tidyWaitingFolder(plan, target.installRoot);
}

std::int32_t countPending(const UpdatePlan& plan) {
    return static_cast<std::int32_t>(std::count_if(
        plan.remoteMods.begin(), plan.remoteMods.end(),
        [&](const ModPakEntry& modPak) { return !containsModPak(plan.localMods, modPak); }));
}

void removeModPakFiles(const UpdatePlan& plan, const fs::path& installRoot,
                       std::int32_t modPakNum) noexcept {
    for (const FileEntry& entry : plan.fileEntries) {
        if (entry.modPakNum != modPakNum)
            continue;
        try {
            const fs::path published = pathFromPublishedName(entry.name);
            const fs::path path = installRoot / published;
            if (reachesBeyondFiles(published) || !mayRemove(entry, path, installRoot))
                continue;
            std::error_code ignored;
            if (entry.isDirectory)
                fs::remove_all(path, ignored);
            else
                fs::remove(path, ignored);
        } catch (const std::exception&) {
            // An entry whose place cannot be decided is left alone.
        }
    }
}

void judgeModPakName(const std::string& name, const fs::path& installRoot) {
    checkModPakName(name, installRoot.lexically_normal());
    (void)modPakDestination(ModPakEntry{0, name}, installRoot);
}

void judgeFileListName(const std::string& name, const fs::path& installRoot) {
    checkFileListName(name, installRoot.lexically_normal());
}

void removeFetchedManifests(const fs::path& installRoot) noexcept {
    for (const char* name : {fileManifestName, remoteModListName, remoteConfigName}) {
        removeQuietly(installRoot / name);
        removeQuietly(installRoot / (std::string(name) + signatureSuffix));
    }
}

void applyModPaks(UpdatePlan& plan, const UpdateTarget& target, RunReports& reports) noexcept {
    ModPakLoop loop(plan, target, reports);
    try {
        loop.run();
    } catch (const std::exception& failure) {
        loop.abandon();
        reports.reportFailure(failure.what());
    }
}

} // namespace zorva
