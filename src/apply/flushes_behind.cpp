#include "flushes_behind.h"
#include "extract.h"

#include <exception>
#include <string>
#include <utility>

namespace zorva {

FlushesBehind::FlushesBehind(UpdatePlan& updatePlan, const fs::path& installRoot)
    : plan(updatePlan), root(installRoot) {}

FlushesBehind::~FlushesBehind() { (void)finishQuietly(); }

void FlushesBehind::hand(const ModPakEntry& modPak, std::vector<fs::path> written) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (failure)
            throw Failure(*failure);
        queue.push_back(Handed{modPak, std::move(written)});
    }
    changed.notify_all();
    // The mutex does not guard `worker`, so hand and the finishing calls must come from one
    // thread.
    if (!worker.joinable())
        worker = std::thread([this] { flushInTurn(); });
}

void FlushesBehind::throwIfFailed() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (failure)
        throw Failure(*failure);
}

void FlushesBehind::finish() {
    if (std::optional<Failure> failed = finishQuietly())
        throw Failure(*failed);
}

std::optional<Failure> FlushesBehind::finishQuietly() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
    const std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

void FlushesBehind::flushInTurn() {
    for (;;) {
        Handed next;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return closing || !queue.empty(); });
            if (queue.empty())
                return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        std::optional<Failure> failed = flushAndRecord(next);
        if (failed) {
            const std::lock_guard<std::mutex> lock(mutex);
            failure = std::move(failed);
            queue.clear();
        }
    }
}

// After a crash or a power loss the record must not claim files that never reached the
// disk; the record itself is flushed when it is written.
std::optional<Failure> FlushesBehind::flushAndRecord(const Handed& handed) {
    if (const std::error_code error = flushToDisk(root, handed.written))
        return Failure("Unable to flush the files of modpak " +
                           std::to_string(handed.modPak.modPakNum) + " to disk: " + error.message(),
                       kindOfSystemError(error));
    try {
        plan.localMods.push_back(handed.modPak);
        writeModPakList(root / localModStateName, plan.localMods);
        return std::nullopt;
    } catch (const std::exception& failed) {
        return asFailure(failed);
    }
}

} // namespace zorva
