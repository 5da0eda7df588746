// Unpacking an archive while it arrives: libarchive reads it through callbacks that hand it
// only blocks whose bytes matched their published digests, waiting for the download where
// it is about to bring a block and fetching blocks far ahead of it apart.
#include "archive_input.h"
#include "extract.h"

#include "trust.h"

#include <archive.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace zorva {
namespace {

using Clock = std::chrono::steady_clock;

// libarchive's error number for a failure that is no system error.
constexpr int miscellaneousError = -1;

struct CheckedBlock {
    std::uint64_t index = 0;
    std::string bytes;
};

class BlockSource {
public:
    explicit BlockSource(const ArrivingArchive& arrivingArchive)
        : arriving(arrivingArchive), list(arrivingArchive.blocks) {
        if (!isWholeBlockList(list))
            throw Failure("Invalid block list of " + narrowFromPath(arriving.archive.filename()),
                          FailureKind::damagedRelease);
    }

    ArchiveInput input() {
        return {arriving.archive, list.size, [this](archive* reader) { return open(reader); },
                [this] {
                    if (failure)
                        throw Failure(*failure);
                }};
    }

private:
    static la_ssize_t readCallback(archive* reader, void* source, const void** buffer) {
        return static_cast<BlockSource*>(source)->read(reader, buffer);
    }
    static la_int64_t seekCallback(archive*, void* source, la_int64_t offset, int whence) {
        return static_cast<BlockSource*>(source)->seek(offset, whence);
    }
    static la_int64_t skipCallback(archive*, void* source, la_int64_t request) {
        return static_cast<BlockSource*>(source)->skip(request);
    }

    int open(archive* reader) {
        (void)archive_read_set_callback_data(reader, this);
        (void)archive_read_set_read_callback(reader, readCallback);
        (void)archive_read_set_seek_callback(reader, seekCallback);
        (void)archive_read_set_skip_callback(reader, skipCallback);
        return archive_read_open1(reader);
    }

    // Hands out the rest of the block the position lies in. Nothing may escape into
    // libarchive: a failure is kept, and told to the reader as its error.
    la_ssize_t read(archive* reader, const void** buffer) {
        if (!failure && position < list.size) {
            try {
                return handOut(buffer);
            } catch (const Failure& caught) {
                failure = caught;
            } catch (const std::exception& caught) {
                failure = Failure(caught.what());
            }
        }
        if (!failure)
            return 0;
        archive_set_error(reader, miscellaneousError, "%s", failure->what());
        return ARCHIVE_FATAL;
    }

    la_ssize_t handOut(const void** buffer) {
        takeBlock(position / list.blockSize);
        const std::size_t from = static_cast<std::size_t>(position - startOf(current->index));
        const std::size_t count = current->bytes.size() - from;
        *buffer = current->bytes.data() + from;
        if (arriving.handedOut)
            arriving.handedOut(position, count);
        position += count;
        return static_cast<la_ssize_t>(count);
    }

    la_int64_t seek(la_int64_t offset, int whence) {
        const auto size = static_cast<la_int64_t>(list.size);
        const la_int64_t base = whence == SEEK_CUR   ? static_cast<la_int64_t>(position)
                                : whence == SEEK_END ? size
                                                     : 0;
        if (offset < -base || offset > size - base)
            return ARCHIVE_FATAL;
        position = static_cast<std::uint64_t>(base + offset);
        return base + offset;
    }

    la_int64_t skip(la_int64_t request) {
        const std::uint64_t skipped =
            std::min(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)),
                     list.size - std::min(position, list.size));
        position += skipped;
        return static_cast<la_int64_t>(skipped);
    }

    std::uint64_t startOf(std::uint64_t block) const { return block * list.blockSize; }
    std::uint64_t endOf(std::uint64_t block) const {
        return std::min(startOf(block + 1), list.size);
    }

    // Makes `current` the block, checked: taken from the part file once it has arrived there,
    // fetched apart when it lies far ahead of the arrived bytes, else waited for.
    void takeBlock(std::uint64_t block) {
        if (current && current->index == block)
            return;
        for (;;) {
            const std::uint64_t arrived = arriving.arrival.arrivedBytes();
            dropFetchedBelow(arrived);
            if (const auto found = fetched.find(block); found != fetched.end()) {
                current = CheckedBlock{block, std::move(found->second)};
                fetched.erase(found);
                return;
            }
            if (endOf(block) <= arrived && takeArrived(block))
                return;
            if (endOf(block) > arrived && startOf(block) > arrived + arriving.limits.waitedAhead)
                fetchFrom(block);
            else
                awaitChange(arrived);
        }
    }

    // False when the part file holds fewer bytes than the download told: it started over.
    bool takeArrived(std::uint64_t block) {
        std::string bytes(static_cast<std::size_t>(endOf(block) - startOf(block)), '\0');
        if (arriving.arrival.readArrived(startOf(block), bytes.data(), bytes.size()) < bytes.size())
            return false;
        current = CheckedBlock{block, checked(block, std::move(bytes))};
        return true;
    }

    // The block and those after it that one request asks for, each checked as it comes.
    void fetchFrom(std::uint64_t block) {
        const std::uint64_t blocks = list.sha256.size();
        std::uint64_t last = block;
        while (last + 1 < blocks && last + 1 - block < arriving.limits.blocksPerFetch &&
               fetched.count(last + 1) == 0)
            ++last;
        const std::uint64_t from = startOf(block);
        const std::string bytes =
            arriving.arrival.fetchRange(from, static_cast<std::size_t>(endOf(last) - from));
        for (std::uint64_t each = block; each <= last; ++each) {
            const auto at = static_cast<std::size_t>(startOf(each) - from);
            const auto size = static_cast<std::size_t>(endOf(each) - startOf(each));
            fetched[each] = checked(each, at < bytes.size() ? bytes.substr(at, size) : "");
        }
    }

    // What the part file holds now need not be kept apart.
    void dropFetchedBelow(std::uint64_t arrived) {
        while (!fetched.empty() && endOf(fetched.begin()->first) <= arrived)
            fetched.erase(fetched.begin());
    }

    void awaitChange(std::uint64_t known) {
        const Clock::time_point deadline = Clock::now() + arriving.limits.stallLimit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                throw stalled();
            if (arriving.arrival.waitBeyond(known, left) != known)
                return;
        }
    }

    Failure stalled() const {
        const auto seconds =
            std::chrono::ceil<std::chrono::seconds>(arriving.limits.stallLimit).count();
        return Failure("Download of " + narrowFromPath(arriving.archive.filename()) +
                           " stalled: nothing arrived for " + std::to_string(seconds) + " s",
                       FailureKind::network);
    }

    std::string checked(std::uint64_t block, std::string bytes) const {
        const std::string received = sha256Hex(bytes.data(), bytes.size());
        if (received != list.sha256[static_cast<std::size_t>(block)])
            throw Failure(arriving.label + " block " + std::to_string(block + 1) + " of " +
                              std::to_string(list.sha256.size()) + " has SHA-256 " + received +
                              ", not its published " + list.sha256[static_cast<std::size_t>(block)],
                          FailureKind::damagedRelease);
        return bytes;
    }

    const ArrivingArchive& arriving;
    const BlockList& list;
    std::uint64_t position = 0;
    std::optional<CheckedBlock> current;
    std::map<std::uint64_t, std::string> fetched; // checked, ahead of the arrived bytes
    std::optional<Failure> failure;
};

} // namespace

std::vector<fs::path> extractArrivingArchive(const ArrivingArchive& archive,
                                             const fs::path& destination,
                                             const ExtractionWatch& watch) {
    BlockSource source(archive);
    return extractEveryEntry(source.input(), destination, watch);
}

} // namespace zorva
