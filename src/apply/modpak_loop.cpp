// The modpak loop: each pending modpak prepared, fetched, unpacked, flushed and recorded in
// turn, with the modpaks behind it downloading ahead while it unpacks, and its flush running
// while the next one unpacks.
#include "apply.h"
#include "early_download.h"
#include "extract.h"
#include "files.h"
#include "flushes_behind.h"
#include "in_use.h"
#include "links.h"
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

std::uint64_t fetchedSize(const fs::path& destination) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(destination, error);
    return error ? 0 : size;
}

// A modpak that came through the waiting folder leaves nothing behind of a download that an
// earlier run began at its destination.
void removeUnfinishedDownload(const fs::path& destination) noexcept {
    removeTree(partFileOf(destination));
    removeTree(resumeRecordOf(destination));
}

// The modpaks the loop applies, in the server's order: each pending one once. Decided before
// the loop, since the records are written behind it.
std::vector<ModPakEntry> applicationOrder(const UpdatePlan& plan) {
    std::vector<ModPakEntry> order;
    for (const ModPakEntry& modPak : plan.remoteMods)
        if (!containsModPak(plan.localMods, modPak) && !containsModPak(order, modPak))
            order.push_back(modPak);
    return order;
}

class ModPakLoop {
public:
    ModPakLoop(UpdatePlan& updatePlan, const UpdateTarget& updateTarget, RunReports& runReports)
        : plan(updatePlan), target(updateTarget), reports(runReports),
          flushes(updatePlan, updateTarget.installRoot) {}

    void run() {
        const std::int32_t pending = countPending(plan);
        total = 2 * pending;
        report(0, "Starting");
        if (pending == 0) {
            finish(upToDateText);
            return;
        }
        canDownloadAhead = prepareWaitingFolder(target.installRoot);
        order = applicationOrder(plan);
        for (std::size_t index = 0; index < order.size(); ++index)
            apply(index);
        flushes.finish();
        ahead.reset();
        removeWaitingFolder(target.installRoot);
        finish(allSetText);
    }

    // A failure ends the loop: the downloads ahead are given up, and the flushes under way
    // complete and are recorded. A checked archive that failed to unpack is kept for the next
    // run. Returns what to report: the failure of a flush, which belongs to an earlier
    // modpak, else the loop's own.
    Failure abandon(const Failure& failure) noexcept {
        ahead.reset();
        std::optional<Failure> flushFailure = flushes.finishQuietly();
        removeWaitingFolder(target.installRoot);
        if (unpackFailed)
            keepCheckedArchive(unpackFailed->first, unpackFailed->second, target.installRoot);
        return flushFailure ? *flushFailure : failure;
    }

private:
    void apply(std::size_t index) {
        const ModPakEntry& modPak = order[index];
        flushes.throwIfFailed();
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
        const bool isArchive = isArchiveName(modPak.name);
        downloadAhead(index, isArchive ? bytes : 0);
        report(done + 1, "Applying modpak " + number);
        std::vector<fs::path> written{destination};
        if (isArchive)
            written = unpack(modPak, destination);
        reports.reportWritten(modPak.modPakNum, written);
        flushes.hand(modPak, std::move(written));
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
            if (ahead)
                ahead->setUnpackingNeed(0);
            return written;
        } catch (const std::exception&) {
            unpackFailed.emplace(modPak, destination);
            throw;
        }
    }

    void fetch(const ModPakEntry& modPak, const fs::path& destination) {
        if (ahead && ahead->placeAt(modPak, destination)) {
            removeUnfinishedDownload(destination);
            return;
        }
        // Fetched in turn: no download is under way, and the next ones begin after this.
        ahead.reset();
        if (takeKeptArchive(modPak, destination, target.installRoot)) {
            removeUnfinishedDownload(destination);
            return;
        }
        continueWaitingDownload(modPak, destination, target.installRoot);
        FetchRules rules = fetchRulesFor(modPak);
        rules.progress = [this](std::uint64_t received, std::uint64_t expected) {
            reports.reportAmount({StepAmount::Kind::Download, received, expected});
            return true;
        };
        target.fetch(target.baseUrl + modPak.name, destination, rules);
    }

    // The modpaks behind this one download ahead from now on, unless they already do.
    void downloadAhead(std::size_t index, std::uint64_t unpackingNeed) {
        if (ahead) {
            ahead->setUnpackingNeed(unpackingNeed);
        } else if (canDownloadAhead && index + 1 < order.size()) {
            const std::vector<ModPakEntry> behind(
                order.begin() + static_cast<std::ptrdiff_t>(index + 1), order.end());
            ahead = std::make_unique<DownloadsAhead>(target, behind, reports, unpackingNeed);
        }
    }

    // The bar follows the archive as it is read; the disk guard counts what the download
    // ahead still brings, and the downloads ahead wait for what the unpacking still needs.
    ExtractionWatch extractionWatch() {
        return ExtractionWatch{[this](std::uint64_t read, std::uint64_t size) {
                                   if (ahead)
                                       ahead->setUnpackingNeed(size > read ? size - read : 0);
                                   reports.reportAmount({StepAmount::Kind::Unpack, read, size});
                               },
                               [this] { return ahead ? ahead->bytesToCome() : 0; }};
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
    bool canDownloadAhead = false;
    std::vector<ModPakEntry> order;
    FlushesBehind flushes;
    // Destroyed before the flushes: the downloads are given up before those are waited for.
    std::unique_ptr<DownloadsAhead> ahead;
    std::optional<std::pair<ModPakEntry, fs::path>> unpackFailed; // and where it was unpacked from
};

} // namespace

void applyModPaks(UpdatePlan& plan, const UpdateTarget& target, RunReports& reports) noexcept {
    ModPakLoop loop(plan, target, reports);
    try {
        loop.run();
    } catch (const std::exception& failure) {
        reports.reportFailure(loop.abandon(asFailure(failure)));
    }
}

} // namespace zorva
