// The check of an installation: each indexed file hashed by one of a pool of threads, which
// take the files in turn from a shared list, so that every core and the disk stay busy.
#include "extract.h"
#include "files.h"
#include "indexed_places.h"
#include "links.h"
#include "trust.h"
#include "verify.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zorva {
namespace {

// Large enough that the disk reads ahead in long runs; one per thread keeps the memory of a
// check at a few megabytes whatever the installation's size.
constexpr std::size_t pieceSize = std::size_t{1} << 20;
// More threads than this would add memory and seeks, not speed.
constexpr unsigned maxThreads = 16;

struct Job {
    const IndexedFile* file;
    fs::path place;
};

// What a place holds when it is not a regular file; nothing when it is one.
std::optional<Finding::Kind> kindOtherThanFile(const fs::path& place) {
    if (isLink(place))
        return Finding::Kind::link;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(place, error);
    if (error || status.type() == fs::file_type::not_found)
        return error == std::errc::permission_denied ? Finding::Kind::unreadable
                                                     : Finding::Kind::missing;
    if (status.type() == fs::file_type::directory)
        return Finding::Kind::directory;
    if (status.type() != fs::file_type::regular)
        return Finding::Kind::special;
    return std::nullopt;
}

class Checker {
public:
    Checker(std::vector<Job> checkJobs, const CheckProgress& checkProgress)
        : jobs(std::move(checkJobs)), outcomes(jobs.size()), progress(checkProgress) {
        for (const Job& job : jobs)
            total += job.file->size;
    }

    void run() {
        std::vector<std::thread> threads;
        const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1U, maxThreads);
        for (unsigned started = 0; started < std::min<std::size_t>(wanted, jobs.size());
             ++started) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error& error) {
                if (threads.empty())
                    throw Failure(std::string("Unable to start the check: ") + error.what());
                break;
            }
        }
        for (std::thread& thread : threads)
            thread.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    CheckResult result() const {
        CheckResult checked;
        checked.totals.files = jobs.size();
        checked.totals.bytes = hashed;
        for (std::size_t index = 0; index < jobs.size(); ++index) {
            if (!outcomes[index])
                continue;
            checked.findings.push_back(Finding{*jobs[index].file, *outcomes[index]});
            if (*outcomes[index] == Finding::Kind::missing)
                ++checked.totals.missing;
            else
                ++checked.totals.differing;
        }
        return checked;
    }

private:
    void work() noexcept {
        try {
            std::vector<char> piece(pieceSize);
            for (std::size_t index = next++; index < jobs.size() && !stopped; index = next++)
                outcomes[index] = judge(jobs[index], piece);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stopped = true;
        }
    }

    // The finding for the job's file; nothing when it is what the index says.
    std::optional<Finding::Kind> judge(const Job& job, std::vector<char>& piece) {
        const std::uint64_t expected = job.file->size;
        if (const std::optional<Finding::Kind> kind = kindOtherThanFile(job.place)) {
            advance(expected, 0);
            return kind;
        }
        // A file of another size differs whatever it holds: it is not read.
        std::error_code error;
        const std::uintmax_t size = fs::file_size(job.place, error);
        if (error || size != expected) {
            advance(expected, 0);
            return error ? Finding::Kind::unreadable : Finding::Kind::differs;
        }
        return hashedFinding(job, piece);
    }

    // How far one file has come, told to the progress in the bytes the index states for it.
    class FileProgress {
    public:
        FileProgress(Checker& checker, std::uint64_t stated) : owner(checker), size(stated) {}
        void reach(std::uint64_t read, std::uint64_t hashedNow) {
            const std::uint64_t upTo = std::min(read, size);
            owner.advance(upTo - told, hashedNow);
            told = upTo;
        }
        void finish() { reach(size, 0); }

    private:
        Checker& owner;
        std::uint64_t size;
        std::uint64_t told = 0;
    };

    std::optional<Finding::Kind> hashedFinding(const Job& job, std::vector<char>& piece) {
        FileProgress fileProgress(*this, job.file->size);
        const FileOwner file = openRegularFileForReading(job.place);
        if (!file) {
            fileProgress.finish();
            return Finding::Kind::unreadable;
        }
        // Unbuffered: each read goes straight into the piece, which is large already.
        (void)std::setvbuf(file.get(), nullptr, _IONBF, 0);
        Sha256 digest;
        std::uint64_t read = 0;
        std::size_t count = 0;
        while ((count = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
            digest.add(piece.data(), count);
            read += count;
            fileProgress.reach(read, count);
        }
        fileProgress.finish();
        if (std::ferror(file.get()) != 0)
            return Finding::Kind::unreadable;
        if (read != job.file->size || digest.finishHex() != job.file->sha256)
            return Finding::Kind::differs;
        return std::nullopt;
    }

    // `counted` more of the stated bytes are behind us, `read` of them hashed.
    void advance(std::uint64_t counted, std::uint64_t read) {
        const std::lock_guard<std::mutex> lock(mutex);
        done += counted;
        hashed += read;
        if (progress && counted > 0)
            progress(done, total);
    }

    std::vector<Job> jobs;
    std::vector<std::optional<Finding::Kind>> outcomes; // each written by one thread only
    const CheckProgress& progress;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex; // guards what follows
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t hashed = 0;
    std::exception_ptr failure;
};

} // namespace

std::set<std::int32_t> appliedModPakNumbers(const LocalModState& localMods,
                                            const RemoteModList& remoteMods) {
    std::set<std::int32_t> numbers;
    for (const ModPakEntry& remote : remoteMods)
        if (containsModPak(localMods, remote))
            numbers.insert(remote.modPakNum);
    return numbers;
}

std::optional<fs::path> IndexedPlaces::placeOf(const std::string& path) {
    try {
        return judge.destinationOf(path);
    } catch (const Failure& failure) {
        throw failure.prefixed("The check could not be made: ");
    }
}

CheckResult checkInstallation(const fs::path& installRoot, const ContentIndex& index,
                              const std::set<std::int32_t>& appliedModPaks,
                              const CheckProgress& progress) {
    std::vector<Job> jobs;
    IndexedPlaces places(installRoot);
    for (const IndexedFile& file : index) {
        const std::optional<fs::path> place = places.placeOf(file.path);
        if (place && appliedModPaks.count(file.modPakNum) != 0)
            jobs.push_back(Job{&file, *place});
    }
    Checker checker(std::move(jobs), progress);
    checker.run();
    return checker.result();
}

} // namespace zorva
