#pragma once
// Inside apply: the next pending modpak, downloaded into the waiting folder while this one
// unpacks, and the rules every modpak's download is held to.

#include "apply.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace zorva {

// A modpak whose entry states its size or digest is held to them.
FetchRules fetchRulesFor(const ModPakEntry& modPak);

// Downloaded on a thread of its own into the waiting folder, and moved to its destination at
// its own step. A download that failed as a fetch is reported there as it is, without asking
// the server again. One that failed at its own place (its failure names the waiting folder:
// the room on the disk there, its part file) or could not be moved is fetched in turn, which
// reports any failure as it happens then. Destroying it gives the download up.
class EarlyDownload {
public:
    EarlyDownload(const UpdateTarget& target, const ModPakEntry& next, RunReports& reports);
    ~EarlyDownload();
    EarlyDownload(const EarlyDownload&) = delete;
    EarlyDownload& operator=(const EarlyDownload&) = delete;

    const ModPakEntry& entry() const { return modPak; }
    // What the download will still put on the disk, as far as it is known.
    std::uint64_t bytesToCome() const { return toCome; }

    // Waits for the download, showing its amounts from now on, and moves it to the
    // destination; false when it is not there to move. Throws the failure of the fetch.
    bool placeAt(const fs::path& destination);

private:
    void keepIfOfTheFetch(const std::string& text);

    ModPakEntry modPak;
    fs::path waitingFile;
    std::string ownPlace; // the waiting folder as a failure names it
    std::atomic<bool> reached{false};
    std::atomic<bool> abandoned{false};
    std::atomic<std::uint64_t> toCome{0};
    bool arrived = false;
    std::optional<std::string> fetchFailure;
    std::thread worker;
};

} // namespace zorva
