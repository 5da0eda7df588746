#pragma once
// Inside apply: the pending modpaks downloaded ahead of their steps into the waiting folder.

#include "apply.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorva {

// Downloads the modpaks of the queue on a thread of its own, one at a time and in the queue's
// order, each into the waiting folder, to be moved at its own step. One begins only while the
// disk keeps its reserve with room for it, for the archives that wait to be unpacked and for
// what the unpacking under way still needs, and only once no modpak waiting under the same
// file name is there. A name its step would refuse, judged on the disk as it is then, is never
// asked for, and nothing is begun after it.
//
// A download that failed as a fetch is kept and reported at its modpak's step without asking
// the server again; one that failed at its own place (its failure names the waiting folder:
// the room on the disk there, its part file) leaves its modpak to be fetched in turn. Either
// way nothing further ahead is begun. Destroying the object gives up the download under way.
class DownloadsAhead {
public:
    // `unpackingNeed`: what the unpacking about to begin needs on the disk.
    DownloadsAhead(const UpdateTarget& target, const std::vector<ModPakEntry>& queue,
                   RunReports& reports, std::uint64_t unpackingNeed);
    ~DownloadsAhead();
    DownloadsAhead(const DownloadsAhead&) = delete;
    DownloadsAhead& operator=(const DownloadsAhead&) = delete;

    // What the download under way will still put on the disk, as far as it is known.
    std::uint64_t bytesToCome() const { return toCome; }
    // What the unpacking under way still needs on the disk; a download waits for that room.
    void setUnpackingNeed(std::uint64_t bytes) { unpackingNeed = bytes; }

    // At the step of the queue's first modpak not yet placed, which is `modPak`: waits for its
    // download, showing its amounts from now on, and moves it to `destination`. False when it
    // is not there to move: no download is under way any more, and the modpak is to be
    // fetched in turn. Throws the failure of its fetch.
    bool placeAt(const ModPakEntry& modPak, const fs::path& destination);

private:
    enum class State { queued, downloading, arrived, failed, placed };
    struct Ahead {
        ModPakEntry modPak;
        fs::path waitingFile;                // empty for a name that cannot be converted
        std::uint64_t size = 0;              // stated, else as arrived; 0 when unknown
        std::optional<Failure> fetchFailure; // a failure of the fetch itself
        State state = State::queued;
    };

    void downloadAll();
    bool waitForRoom(std::size_t index);
    bool mayBegin(std::size_t index) const;
    void download(std::size_t index);
    void conclude(std::size_t index, State state, std::optional<Failure> fetchFailure = {});
    void stopAndWait(std::unique_lock<std::mutex>& lock);

    const UpdateTarget& target;
    RunReports& reports;
    fs::path folder;
    std::vector<Ahead> queue;
    std::mutex mutex; // guards the states, the failures, `next` and `stopped`
    std::condition_variable changed;
    std::size_t next = 0; // the first modpak not yet placed
    bool stopped = false;
    // Whose amounts the bar shows, once its step has come; none at first.
    std::atomic<std::size_t> shown{std::numeric_limits<std::size_t>::max()};
    std::atomic<bool> abandoned{false};
    std::atomic<std::uint64_t> toCome{0};
    std::atomic<std::uint64_t> unpackingNeed{0};
    std::thread worker;
};

} // namespace zorva
