#pragma once
// Inside apply: each applied modpak's files forced to the disk on a thread of their own while
// the next modpak unpacks, and the modpak recorded once they are there.

#include "apply.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorva {

// Flushes the modpaks handed over in the order handed, one at a time, and records each in the
// plan's localMods and in the local record as soon as its flush completes, never before an
// earlier one is recorded. After a failure nothing more is flushed or recorded. Until finish
// returns, localMods belongs to this object's thread.
class FlushesBehind {
public:
    FlushesBehind(UpdatePlan& plan, const fs::path& installRoot);
    ~FlushesBehind();
    FlushesBehind(const FlushesBehind&) = delete;
    FlushesBehind& operator=(const FlushesBehind&) = delete;

    // `written`: the plain files the modpak put in the root. Throws the failure of an earlier
    // flush or record, if one failed.
    void hand(const ModPakEntry& modPak, std::vector<fs::path> written);
    // Throws the failure of a flush or record, if one failed so far.
    void throwIfFailed();
    // Waits for every flush handed over; throws the failure of one, if one failed.
    void finish();
    // Waits for every flush handed over; the failure of one, if one failed.
    std::optional<Failure> finishQuietly() noexcept;

private:
    struct Handed {
        ModPakEntry modPak;
        std::vector<fs::path> written;
    };

    void flushInTurn();
    std::optional<Failure> flushAndRecord(const Handed& handed);

    UpdatePlan& plan;
    fs::path root;
    std::mutex mutex; // guards the queue, `closing` and `failure`
    std::condition_variable changed;
    std::deque<Handed> queue;
    bool closing = false;
    // "Unable to flush the files of modpak <number> to disk: <system text>", or a failure to
    // write the record.
    std::optional<Failure> failure;
    std::thread worker;
};

} // namespace zorva
