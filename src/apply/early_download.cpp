#include "early_download.h"
#include "extract.h"
#include "waiting_folder.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <type_traits>
#include <utility>

namespace zorva {
namespace {

// The room on the disk is asked again this often while a download waits for it: the
// unpacking frees and takes room without telling.
const std::chrono::milliseconds roomCheckPause{100};

fs::path waitingFileOrNone(const ModPakEntry& modPak, const fs::path& installRoot) {
    try {
        return waitingFileOf(modPak, installRoot);
    } catch (const Failure&) {
        return {};
    }
}

// Room for `bytes` that leaves the disk its reserve, as every write on it keeps.
bool fitsOnDisk(const fs::path& folder, std::uint64_t bytes) {
    try {
        requireDiskSpace(folder, bytes, "a download ahead");
        return true;
    } catch (const Failure&) {
        return false;
    }
}

template <typename Char>
Char asciiLower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Text>
bool beyondAscii(const Text& text) {
    return std::any_of(text.begin(), text.end(), [](auto c) {
        return static_cast<std::make_unsigned_t<decltype(c)>>(c) > 127;
    });
}

// Whether the two files could be one on a file system that ignores case. Case beyond ASCII
// is not worked out: two such names are taken as one, and the second download waits.
bool mayShareName(const fs::path& one, const fs::path& other) {
    const fs::path::string_type a = one.filename().native();
    const fs::path::string_type b = other.filename().native();
    if (beyondAscii(a) && beyondAscii(b))
        return true;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// Judged as its step judges it, on the disk as it is now.
bool isNameAccepted(const ModPakEntry& modPak, const fs::path& installRoot) {
    try {
        (void)modPakDestination(modPak.name, installRoot);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

DownloadsAhead::DownloadsAhead(const UpdateTarget& updateTarget,
                               const std::vector<ModPakEntry>& modPaks, RunReports& runReports,
                               std::uint64_t unpacking)
    : target(updateTarget), reports(runReports), folder(waitingFolder(target.installRoot)),
      unpackingNeed(unpacking) {
    for (const ModPakEntry& modPak : modPaks)
        queue.push_back(Ahead{modPak, waitingFileOrNone(modPak, target.installRoot),
                              modPak.size.value_or(0), std::nullopt, State::queued});
    worker = std::thread([this] { downloadAll(); });
}

DownloadsAhead::~DownloadsAhead() {
    std::unique_lock<std::mutex> lock(mutex);
    stopAndWait(lock);
}

bool DownloadsAhead::placeAt(const ModPakEntry& modPak, const fs::path& destination) {
    std::unique_lock<std::mutex> lock(mutex);
    if (next == queue.size() || !isSameModPak(queue[next].modPak, modPak)) {
        stopAndWait(lock);
        return false;
    }
    const std::size_t index = next++;
    Ahead& ahead = queue[index];
    // Not begun for want of room, so nothing behind it is: its fetch in turn, which finds
    // the same room, is the only download.
    if (ahead.state == State::queued && !mayBegin(index)) {
        stopAndWait(lock);
        return false;
    }
    shown = index;
    changed.notify_all();
    changed.wait(lock,
                 [&] { return ahead.state != State::queued && ahead.state != State::downloading; });
    if (ahead.fetchFailure)
        throw Failure(*ahead.fetchFailure);
    std::error_code error;
    if (ahead.state == State::arrived)
        fs::rename(ahead.waitingFile, destination, error);
    if (ahead.state != State::arrived || error) {
        stopAndWait(lock);
        return false;
    }
    ahead.state = State::placed;
    changed.notify_all();
    return true;
}

void DownloadsAhead::downloadAll() {
    for (std::size_t index = 0; index < queue.size(); ++index) {
        if (!waitForRoom(index))
            return;
        download(index);
        const std::lock_guard<std::mutex> lock(mutex);
        if (stopped)
            return;
    }
}

// Marks the download begun once there is room for it, or once its step has come and found
// room; false when the downloads stop first.
bool DownloadsAhead::waitForRoom(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped && index >= next && !mayBegin(index))
        changed.wait_for(lock, roomCheckPause);
    if (stopped)
        return false;
    queue[index].state = State::downloading;
    return true;
}

// Each archive that waits will need about its own size again as it unpacks.
bool DownloadsAhead::mayBegin(std::size_t index) const {
    const Ahead& candidate = queue[index];
    std::uint64_t needed = unpackingNeed + candidate.size;
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        const Ahead& waiting = queue[earlier];
        if (waiting.state != State::arrived)
            continue;
        if (mayShareName(waiting.waitingFile, candidate.waitingFile))
            return false;
        if (isArchiveName(waiting.modPak.name))
            needed += waiting.size;
    }
    return fitsOnDisk(folder, needed);
}

void DownloadsAhead::download(std::size_t index) {
    const Ahead& ahead = queue[index];
    if (ahead.waitingFile.empty() || !isNameAccepted(ahead.modPak, target.installRoot)) {
        conclude(index, State::failed);
        return;
    }
    toCome = ahead.size;
    FetchRules rules = fetchRulesFor(ahead.modPak);
    rules.progress = [this, index](std::uint64_t received, std::uint64_t expected) {
        toCome = expected > received ? expected - received : 0;
        if (shown == index)
            reports.reportAmount({StepAmount::Kind::Download, received, expected});
        return !abandoned.load();
    };
    try {
        if (!holdsKeptArchive(ahead.modPak, target.installRoot))
            target.fetch(target.baseUrl + ahead.modPak.name, ahead.waitingFile, rules);
        conclude(index, State::arrived);
    } catch (const std::exception& raised) {
        // A failure of the waiting folder's own files is no fault of the download: the
        // modpak is then fetched in turn, into the root.
        Failure failure = asFailure(raised);
        if (failure.concernsFolder(folder))
            conclude(index, State::failed);
        else
            conclude(index, State::failed, std::move(failure));
    }
    toCome = 0;
}

void DownloadsAhead::conclude(std::size_t index, State state, std::optional<Failure> fetchFailure) {
    std::error_code error;
    const std::uintmax_t size =
        state == State::arrived ? fs::file_size(queue[index].waitingFile, error) : 0;
    const std::lock_guard<std::mutex> lock(mutex);
    Ahead& ahead = queue[index];
    ahead.state = state;
    ahead.fetchFailure = std::move(fetchFailure);
    if (state == State::arrived && !error)
        ahead.size = size;
    if (state == State::failed)
        stopped = true;
    changed.notify_all();
}

// Gives up what is under way and waits for the worker to end.
void DownloadsAhead::stopAndWait(std::unique_lock<std::mutex>& lock) {
    stopped = true;
    abandoned = true;
    changed.notify_all();
    lock.unlock();
    if (worker.joinable())
        worker.join();
}

} // namespace zorva
