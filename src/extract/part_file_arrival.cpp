// An archive arriving in a part file: the downloading thread tells how far it has come, and
// the unpacking thread reads what has come and waits for more.
#include "extract.h"

#include "files.h"

#include <utility>

namespace zorva {

PartFileArrival::PartFileArrival(fs::path partFile, RangeFetcher rangeFetcher)
    : part(std::move(partFile)), fetcher(std::move(rangeFetcher)) {}

void PartFileArrival::arrivedUpTo(std::uint64_t bytes) {
    {
        // The lock is released before the notify, so a woken waiter does not block on it straight
        // away.
        const std::lock_guard<std::mutex> held(lock);
        arrived = bytes;
    }
    changed.notify_all();
}

void PartFileArrival::stop(const Failure& why) {
    {
        const std::lock_guard<std::mutex> held(lock);
        // Never cleared here: arrivedBytes and waitBeyond throw a copy of this failure from now
        // on, even if more bytes had arrived.
        stopped = why;
    }
    changed.notify_all();
}

std::uint64_t PartFileArrival::arrivedBytes() {
    const std::lock_guard<std::mutex> held(lock);
    if (stopped)
        throw Failure(*stopped);
    return arrived;
}

// Returns at once if the count already differs from `known`. The test is for difference, not
// growth, so a count that falls back also ends the wait. When `bound` runs out the result equals
// `known`, which the caller must take as no news.
std::uint64_t PartFileArrival::waitBeyond(std::uint64_t known, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> held(lock);
    (void)changed.wait_for(held, bound, [&] { return stopped || arrived != known; });
    if (stopped)
        throw Failure(*stopped);
    return arrived;
}

std::size_t PartFileArrival::readArrived(std::uint64_t offset, char* into, std::size_t size) {
    FileOwner file = openNativeFile(part, "rb");
    if (!file)
        throw fileFailure("open", part);
    if (!seekFile(file.get(), offset))
        throw fileFailure("read", part);
    // A short count at the end of the file is no failure. `arrived` is not consulted, so the
    // caller keeps the range within it.
    const std::size_t count = std::fread(into, 1, size, file.get());
    if (std::ferror(file.get()) != 0)
        throw fileFailure("read", part);
    return count;
}

std::string PartFileArrival::fetchRange(std::uint64_t offset, std::size_t size) {
    return fetcher(offset, size);
}

} // namespace zorva
