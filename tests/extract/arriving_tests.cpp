// Unpacking an archive while a download brings it: the tree the whole file gives, only blocks
// that matched their digests handed to the archive reader, bytes far ahead fetched apart, and
// a download that stops or stalls.
#include "extract.h"
#include "test_archives.h"
#include "test_support.h"

#include "files.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zorva::test {
namespace {

// Unpacks an archive on the test's thread while a second thread, GradualDownload, writes the same
// bytes into a part file piece by piece. ObservedArrival stands between the two: it passes the
// unpacking's calls on to a PartFileArrival and notes each wait and each range request. The
// download reads those notes to learn when the unpacking can do no more, so its hold and its stop
// follow the unpacking's state and not a guessed delay. unpackArriving joins the parts for one run
// and leaves the written files, the fetched ranges and the ranges handed to the reader in the
// fixture for the tests to check.
constexpr std::uint64_t blockSize = smallestBlockSize;

struct Fetch {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    // How much had arrived when the range was asked for, so that a test can tell how far ahead of
    // the download it lay.
    std::uint64_t arrivedThen = 0;
};

// The part file's arrival as the unpacking sees it, with what it asked for along the way.
class ObservedArrival final : public ArchiveArrival {
public:
    // Ranges are served from a file of their own, which need not be the one being downloaded; a
    // test can thus alter the bytes of one way in and keep the other genuine.
    ObservedArrival(const fs::path& part, const fs::path& served)
        : inner(part, [served](std::uint64_t offset, std::size_t size) {
              return serve(served, offset, size);
          }) {}

    // The download reports its progress and its stop here, directly to the inner arrival.
    PartFileArrival& download() { return inner; }
    std::vector<Fetch> fetches() {
        const std::lock_guard<std::mutex> held(lock);
        return fetched;
    }
    // Whether the unpacking has waited for more than `bytes` to arrive.
    bool hasWaitedAt(std::uint64_t bytes) {
        // Runs on the download's thread while the unpacking may be adding a wait. Waits stay in
        // the list, so one noted before the question still counts, but the number of bytes must
        // match exactly.
        const std::lock_guard<std::mutex> held(lock);
        return std::find(waitedAt.begin(), waitedAt.end(), bytes) != waitedAt.end();
    }
    // Runs before a range is served; an exception thrown here makes the request fail.
    std::function<void()> beforeFetch = [] {};

    std::uint64_t arrivedBytes() override { return inner.arrivedBytes(); }
    std::uint64_t waitBeyond(std::uint64_t known, std::chrono::milliseconds bound) override {
        {
            // The wait is noted before it begins, and the lock let go, because the download may be
            // holding until it sees this very note. With the lock kept through the inner wait,
            // hasWaitedAt would block and no more bytes would come.
            const std::lock_guard<std::mutex> held(lock);
            waitedAt.push_back(known);
        }
        return inner.waitBeyond(known, bound);
    }
    std::size_t readArrived(std::uint64_t offset, char* into, std::size_t size) override {
        return inner.readArrived(offset, into, size);
    }
    std::string fetchRange(std::uint64_t offset, std::size_t size) override {
        {
            // Held for the note alone, so that the download can still ask hasWaitedAt while the
            // range is being fetched.
            const std::lock_guard<std::mutex> held(lock);
            fetched.push_back({offset, size, inner.arrivedBytes()});
        }
        beforeFetch();
        return inner.fetchRange(offset, size);
    }

private:
    static std::string serve(const fs::path& served, std::uint64_t offset, std::size_t size) {
        // A range that runs past the end gives the bytes there are; an offset past the end throws
        // std::out_of_range.
        return readFile(served).substr(static_cast<std::size_t>(offset), size);
    }

    PartFileArrival inner;
    std::mutex lock;
    std::vector<Fetch> fetched;
    std::vector<std::uint64_t> waitedAt;
};

// How the download goes: it writes `from` into the part file a piece at a time; at `holdAt`
// bytes it waits until the unpacking has done all it can without more and waits too, and at
// `endAt` it ends: stopped with the failure `stopWith` once the unpacking waits there, or
// silent without one.
struct DownloadCourse {
    std::uint64_t holdAt = blockSize;
    std::uint64_t endAt = UINT64_MAX;
    std::string stopWith;
};

class GradualDownload {
public:
    // The thread keeps a reference to observed, which must therefore outlive this object; part and
    // course are copied.
    GradualDownload(const fs::path& from, const fs::path& part, ObservedArrival& observed,
                    const DownloadCourse& course)
        : bytes(readFile(from)),
          thread([this, part, &observed, course] { write(part, observed, course); }) {}
    ~GradualDownload() {
        // Ends the writing loop and both waits, so that the join returns even when the unpacking
        // has failed and will never wait again.
        ending = true;
        thread.join();
    }

private:
    void write(const fs::path& part, ObservedArrival& observed, const DownloadCourse& course) {
        // Mode "wb" empties the part file that an earlier run in the same test left.
        FileOwner file = openNativeFile(part, "wb");
        const std::uint64_t end = std::min<std::uint64_t>(course.endAt, bytes.size());
        constexpr std::size_t piece = std::size_t{16} * 1024;
        for (std::uint64_t written = 0; written < end && !ending;) {
            // Compared only where a piece ends, so holdAt must be a multiple of the piece's 16,384
            // bytes: 32,768 is met after two pieces, 40,000 would be passed over.
            if (written == course.holdAt)
                waitFor([&] { return observed.hasWaitedAt(written); });
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - written));
            ASSERT_EQ(std::fwrite(bytes.data() + written, 1, count, file.get()), count);
            // The bytes must be in the file before arrivedUpTo announces them, since the unpacking
            // reads them from there and not from this stream's buffer.
            ASSERT_EQ(std::fflush(file.get()), 0);
            written += count;
            observed.download().arrivedUpTo(written);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!course.stopWith.empty()) {
            // The failure comes only once the unpacking has used what arrived and waits for more,
            // so the files that were complete by then have been written.
            waitFor([&] { return observed.hasWaitedAt(end); });
            observed.download().stop(Failure(course.stopWith));
        }
    }

    void waitFor(const std::function<bool()>& ready) const {
        (void)waitUntil([&] { return ending || ready(); });
    }

    std::string bytes;
    std::atomic<bool> ending{false};
    // Declared last: the thread starts in the constructor's initialiser list and uses bytes and
    // ending at once, so both must be ready before it.
    std::thread thread;
};

BlockList blockListOf(const fs::path& archive) {
    return {fs::file_size(archive), blockSize, blockDigestsOf(archive, blockSize)};
}

class ArrivingTest : public ::testing::Test {
protected:
    void SetUp() override { prepareNarrowTextConversions(); }

    void pack(const fs::path& source, const std::vector<std::string>& switches) {
        std::vector<std::string> arguments{"a", "-bd", archive.string()};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        arguments.push_back(".");
        (void)run7zz(arguments, source);
    }

    // Unpacks into `destination` while `downloaded` arrives in the part file, with bytes far
    // ahead fetched from `fetchedFrom`; returns the failure's text, or "(no failure)".
    std::string unpackArriving(const fs::path& downloaded, const fs::path& fetchedFrom,
                               const BlockList& list, const DownloadCourse& course = {},
                               ArrivalLimits limits = {}) {
        // Set here for each run, whatever the caller passed; the other limits stay the caller's.
        // The first test checks its range requests against this distance.
        limits.waitedAhead = 2 * blockSize;
        ObservedArrival observed(part, fetchedFrom);
        observed.beforeFetch = beforeFetch;
        const ArrivingArchive arriving{archive,
                                       "Modpak pak.7z",
                                       list,
                                       observed,
                                       limits,
                                       [this](std::uint64_t offset, std::size_t size) {
                                           handedOut.emplace_back(offset, size); }};
        std::string failure = "(no failure)";
        {
            // Lives in a scope of its own, so that its thread is joined before the results are
            // collected and before observed goes.
            const GradualDownload download(downloaded, part, observed, course);
            try {
                // When this throws, written keeps the list of the run before.
                written = extractArrivingArchive(arriving, destination);
            } catch (const Failure& caught) {
                failure = caught.what();
            }
        }
        fetches = observed.fetches();
        return failure;
    }

    bool handedOutAnyOf(std::uint64_t block) const {
        // Two half-open ranges overlap when each begins before the other ends. With blocks of 100
        // bytes, block 2 is 200 to 299: a range of 50 bytes from 150 ends at 200 and does not
        // touch it, one of 51 bytes does.
        return std::any_of(handedOut.begin(), handedOut.end(), [block](const auto& range) {
            return range.first < (block + 1) * blockSize &&
                   range.first + range.second > block * blockSize;
        });
    }

    TempDir temp;
    fs::path archive = temp / "pak.7z";
    fs::path part = temp / "pak.7z.part";
    fs::path destination = temp / "root";
    std::function<void()> beforeFetch = [] {};
    std::vector<fs::path> written;
    // Grows over runs; a test that looks at it after a further run clears it in between.
    std::vector<std::pair<std::uint64_t, std::size_t>> handedOut;
    std::vector<Fetch> fetches;
};

// How many files of `source` stand whole below `root`.
std::size_t wholeFilesFrom(const fs::path& source, const fs::path& root) {
    std::size_t count = 0;
    // Looks at the top level only, which is enough for a source without subfolders. A copy that is
    // missing or cut short is not counted, and a root that does not exist gives 0.
    for (const fs::directory_entry& file : fs::directory_iterator(source)) {
        const fs::path copy = root / file.path().filename();
        count += fs::exists(copy) && readFile(copy) == readFile(file.path()) ? 1 : 0;
    }
    return count;
}

// Drops the root and the order of writing, so that lists from two unpackings into different
// folders can be compared.
std::vector<std::string> relativeTo(const fs::path& root, const std::vector<fs::path>& files) {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const fs::path& file : files)
        names.push_back(file.lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ArrivingTest, SolidNonSolidAndBcj2ArchivesGiveTheTreeOfTheWholeFile) {
    const fs::path source = temp / "source";
    writeFile(source / "notes.txt", compressibleText(20000));
    writeFile(source / "data/noise.bin", randomBytes(600000, 1));
    writeFile(source / "data/deeper/empty.txt", "");
    writeFile(source / "program.exe", executableLike(700000));
    // requests is the least number of range requests expected. listedMethod is looked for in the
    // archiver's own listing, to prove the switches took effect; the colon in "LZMA:" keeps LZMA2
    // from matching.
    const struct {
        const char* name;
        std::vector<std::string> switches;
        const char* listedMethod;
        std::size_t requests;
    } kinds[] = {
        {"solid LZMA2", {"-m0=LZMA2", "-ms=on"}, "LZMA2", 1},
        {"non-solid LZMA", {"-m0=LZMA", "-ms=off"}, "LZMA:", 1},
        {"BCJ2", {"-mf=BCJ2", "-m0=LZMA2"}, "BCJ2", 2},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The archiver's a command adds to an archive that already stands, so the one of the kind
        // before has to go first.
        fs::remove(archive);
        pack(source, kind.switches);
        ASSERT_NE(run7zz({"l", "-slt", archive.string()}, temp.path()).find(kind.listedMethod),
                  std::string::npos);
        const fs::path whole = temp / "whole";
        fs::remove_all(whole);
        const std::vector<fs::path> wholeWritten = extractArchive(archive, whole);
        fs::remove_all(destination);
        fetches.clear();

        EXPECT_EQ(unpackArriving(archive, archive, blockListOf(archive)), "(no failure)");

        EXPECT_EQ(treeOf(destination), treeOf(whole));
        EXPECT_EQ(relativeTo(destination, written), relativeTo(whole, wholeWritten));
        // The download held at its first block: the end header, and the side streams of BCJ2,
        // came by range requests of their own, and nothing was asked for that the download
        // was about to bring.
        const std::uint64_t size = fs::file_size(archive);
        EXPECT_TRUE(std::any_of(fetches.begin(), fetches.end(),
                                [size](const Fetch& f) { return f.offset + f.size == size; }));
        EXPECT_GE(fetches.size(), kind.requests);
        for (const Fetch& fetch : fetches)
            EXPECT_GT(fetch.offset, fetch.arrivedThen + 2 * blockSize);
    }
}

// The bytes the download brings, or a range request, differ from the release's in one
// block; or the list states another digest for the first block.
TEST_F(ArrivingTest, ABlockOfOtherBytesFailsTheUnpackingAndNeverReachesTheReader) {
    const fs::path source = temp / "source";
    for (unsigned file = 0; file < 12; ++file)
        writeFile(source / ("file" + std::to_string(file) + ".bin"), randomBytes(40000, file));
    pack(source, {"-m0=LZMA2", "-ms=off"});
    const BlockList list = blockListOf(archive);
    const std::uint64_t blocks = list.sha256.size();
    // With six blocks or more, the middle block is neither the first nor the last: for six, they
    // are 3, 0 and 5.
    ASSERT_GE(blocks, 6u);
    const std::string genuine = readFile(archive);
    // Changes one byte of the block, writes the whole altered archive and returns the block's new
    // digest, which the failure must name. The block must be longer than 100 bytes to have that
    // byte; the last one may be shorter than blockSize, and substr then takes what there is.
    const auto alteredIn = [&](std::uint64_t block) {
        std::string bytes = genuine;
        bytes[static_cast<std::size_t>(block * blockSize + 100)] ^= 0x5a;
        writeFile(temp / "altered.7z", bytes);
        return sha256OfBytes(bytes.substr(static_cast<std::size_t>(block * blockSize),
                                          static_cast<std::size_t>(blockSize)));
    };
    // Blocks are counted from 0 here and from 1 in the message, so block 3 is told as block 4.
    const auto message = [&](std::uint64_t block, const std::string& received) {
        return "Modpak pak.7z block " + std::to_string(block + 1) + " of " +
               std::to_string(blocks) + " has SHA-256 " + received + ", not its published " +
               list.sha256[static_cast<std::size_t>(block)];
    };

    // The genuine bytes: every block reaches the reader.
    EXPECT_EQ(unpackArriving(archive, archive, list), "(no failure)");
    for (std::uint64_t block = 0; block < blocks; ++block)
        EXPECT_TRUE(handedOutAnyOf(block)) << block;

    handedOut.clear();
    fs::remove_all(destination);
    const std::uint64_t middle = blocks / 2;
    std::string received = alteredIn(middle);
    EXPECT_EQ(unpackArriving(temp / "altered.7z", archive, list), message(middle, received));
    EXPECT_FALSE(handedOutAnyOf(middle));
    // The block before it did reach the reader: blocks are checked one by one, not the archive as
    // a whole.
    EXPECT_TRUE(handedOutAnyOf(middle - 1));

    handedOut.clear();
    const std::uint64_t last = blocks - 1;
    received = alteredIn(last);
    // The download is genuine here and the ranges are altered. The last block holds the end
    // header, which is fetched apart while the download is held at its first block.
    EXPECT_EQ(unpackArriving(archive, temp / "altered.7z", list), message(last, received));
    EXPECT_FALSE(handedOutAnyOf(last));

    handedOut.clear();
    BlockList another = list;
    // The bytes are genuine and the list is wrong, so the very first block is refused and the
    // reader gets nothing.
    another.sha256[0] = std::string(64, 'a');
    EXPECT_EQ(unpackArriving(archive, archive, another),
              "Modpak pak.7z block 1 of " + std::to_string(blocks) + " has SHA-256 " +
                  list.sha256[0] + ", not its published " + another.sha256[0]);
    EXPECT_TRUE(handedOut.empty());
}

TEST_F(ArrivingTest, AListWithoutADigestForEachBlockIsRefusedBeforeAnythingIsRead) {
    writeFile(temp / "source/a.txt", compressibleText(100000));
    pack(temp / "source", {});
    BlockList list = blockListOf(archive);
    list.sha256.pop_back();
    EXPECT_EQ(unpackArriving(archive, archive, list), "Invalid block list of pak.7z");
    EXPECT_TRUE(handedOut.empty());
    // The same archive unpacks with its full list, so the missing digest alone caused the refusal.
    EXPECT_EQ(unpackArriving(archive, archive, blockListOf(archive)), "(no failure)");
}

// The download brings four blocks, which hold the first few files whole, or the whole
// archive.
TEST_F(ArrivingTest, ADownloadThatStopsOrStallsOrARangeThatFailsEndsTheUnpacking) {
    const fs::path source = temp / "source";
    for (unsigned file = 0; file < 12; ++file)
        writeFile(source / ("file" + std::to_string(file) + ".bin"), randomBytes(40000, file));
    pack(source, {"-m0=LZMA2", "-ms=off"});
    const BlockList list = blockListOf(archive);
    const std::string cancelled = "Download failed for http://127.0.0.1/pak.7z: cancelled";
    const std::string refused = "Download failed for http://127.0.0.1/pak.7z: HTTP status 416";
    const std::string stalled = "Download of pak.7z stalled: nothing arrived for 1 s";
    // Without a failure to stop with, the download just falls silent, which leaves the stall limit
    // to end the run.
    const std::string silent;
    const std::string whole = "(no failure)";
    // The rows refer to the strings above, and the check at the loop's end knows the last row by
    // the address of its failure text. Where the range is refused no file stays, since a 7z
    // archive names its files in the end header and that never came.
    const struct {
        const char* name;
        std::uint64_t endAt;
        const std::string& stopWith;
        bool fetchFails;
        const std::string& failure;
        bool filesStay;
    } rows[] = {
        {"stopped", 4 * blockSize, cancelled, false, cancelled, true},
        {"stalled", 4 * blockSize, silent, false, stalled, true},
        {"range refused", UINT64_MAX, silent, true, refused, false},
        {"whole", UINT64_MAX, silent, false, whole, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(destination);
        beforeFetch = [&] {
            if (row.fetchFails)
                throw Failure(refused);
        };
        ArrivalLimits limits;
        // The message gives whole seconds, so 200 ms is told as 1 s.
        limits.stallLimit = std::chrono::milliseconds(200);
        EXPECT_EQ(
            unpackArriving(archive, archive, list, {blockSize, row.endAt, row.stopWith}, limits),
            row.failure);
        EXPECT_EQ(wholeFilesFrom(source, destination) > 0, row.filesStay);
        if (&row.failure == &whole) {
            EXPECT_EQ(wholeFilesFrom(source, destination), 12u);
        }
    }
}

} // namespace
} // namespace zorva::test
