// The modpak loop: each pending modpak prepared, fetched, unpacked, flushed and recorded in
// turn, with the next one downloading while this one unpacks.
#include "apply.h"
#include "early_download.h"
#include "extract.h"
#include "files.h"
#include "in_use.h"
#include "waiting_folder.h"

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace zorva {
namespace {

const char* const allSetText = "Update complete! You are all set to connect.";
const char* const upToDateText = "Update complete! You are already up to date.";

bool isArchiveName(const std::string& name) {
    const std::string suffix = ".7z";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::uint64_t fetchedSize(const fs::path& destination) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(destination, error);
    return error ? 0 : size;
}

// The last component of a published name, which a player recognises.
std::string publishedFileName(const std::string& name) {
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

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

    // A failure ends the loop: an early download still under way is abandoned first. A checked
    // archive that failed to unpack is kept for the next run.
    void abandon() noexcept {
        early.reset();
        removeWaitingFolder(target.installRoot);
        if (unpackFailed)
            keepCheckedArchive(unpackFailed->first, unpackFailed->second, target.installRoot);
    }

private:
    void apply(const ModPakEntry& modPak, std::size_t index) {
        const std::string number = std::to_string(modPak.modPakNum);
        const auto started = std::chrono::steady_clock::now();
        reports.reportSubject(publishedFileName(modPak.name) + " (" + std::to_string(done / 2 + 1) +
                              " of " + std::to_string(total / 2) + ")");
        report(done, "Preparing modpak " + number);
        removeModPakFiles(plan, target.installRoot, modPak.modPakNum);
        report(done + 1, "Fetching modpak " + number);
        const fs::path destination = modPakDestination(modPak.name, target.installRoot);
        try {
            fetch(modPak, destination);
        } catch (const Failure&) {
            refuseFileInUse(destination, target.installRoot);
            throw;
        }
        const std::uint64_t bytes = fetchedSize(destination);
        report(done + 1, "Applying modpak " + number);
        std::vector<fs::path> written{destination};
        if (isArchiveName(modPak.name)) {
            downloadNextEarly(modPak, index);
            written = unpack(modPak, destination);
        }
        // After a crash or a power loss the record must not claim files that never reached
        // the disk; the record itself is flushed when it is written.
        if (const std::error_code error = flushToDisk(target.installRoot, written))
            throw Failure("Unable to flush the files of modpak " + number +
                          " to disk: " + error.message());
        plan.localMods.push_back(modPak);
        writeModPakList(target.installRoot / localModStateName, plan.localMods);
        done += 2;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        reports.reportApplied({modPak.name, modPak.modPakNum, bytes, spent.count()});
        reports.reportSubject("");
        report(done, "Applied modpak " + number);
    }

    std::vector<fs::path> unpack(const ModPakEntry& modPak, const fs::path& destination) {
        try {
            std::vector<fs::path> written =
                extractArchive(destination, target.installRoot, extractionWatch());
            removeQuietly(destination);
            return written;
        } catch (const std::exception&) {
            unpackFailed.emplace(modPak, destination);
            throw;
        }
    }

    void fetch(const ModPakEntry& modPak, const fs::path& destination) {
        std::unique_ptr<EarlyDownload> arrived = std::move(early);
        if (arrived && arrived->entry().modPakNum == modPak.modPakNum &&
            arrived->entry().name == modPak.name && arrived->placeAt(destination))
            return;
        if (takeKeptArchive(modPak, destination, target.installRoot))
            return;
        continueWaitingDownload(modPak, destination, target.installRoot);
        FetchRules rules = fetchRulesFor(modPak);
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
            (void)modPakDestination(modPak.name, target.installRoot);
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
    std::optional<std::pair<ModPakEntry, fs::path>> unpackFailed; // and where it was unpacked from
};

} // namespace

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
