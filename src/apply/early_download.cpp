#include "early_download.h"
#include "waiting_folder.h"

#include <exception>
#include <system_error>

namespace zorva {
namespace {

// The waiting folder as a failure names it. Empty when it cannot be written as text: every
// failure then counts as one of its own place, and the modpak is fetched in turn.
std::string textOf(const fs::path& folder) {
    try {
        return narrowFromPath(folder);
    } catch (const Failure&) {
        return {};
    }
}

} // namespace

FetchRules fetchRulesFor(const ModPakEntry& modPak) {
    if (!modPak.size && !modPak.sha256)
        return {};
    return FetchRules{std::nullopt,
                      ExpectedContent{"Modpak " + modPak.name, modPak.size, modPak.sha256}};
}

EarlyDownload::EarlyDownload(const UpdateTarget& target, const ModPakEntry& next,
                             RunReports& reports)
    : modPak(next), waitingFile(waitingFileOf(next, target.installRoot)),
      ownPlace(textOf(waitingFolder(target.installRoot))) {
    FetchRules rules = fetchRulesFor(modPak);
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

EarlyDownload::~EarlyDownload() {
    abandoned = true;
    if (worker.joinable())
        worker.join();
}

bool EarlyDownload::placeAt(const fs::path& destination) {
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

void EarlyDownload::keepIfOfTheFetch(const std::string& text) {
    if (text.find(ownPlace) == std::string::npos)
        fetchFailure = text;
}

} // namespace zorva
