// What the extraction does for the disk: it keeps the reserve of free space while it
// writes, and what it wrote can be forced to the disk, with the system's error when not.
#include "apply.h"
#include "disk_flush.h"
#include "extract_support.h"
#include "small_file_system.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const std::uintmax_t megabyte = 1000 * 1000;

std::string failureOf(const fs::path& archive, const fs::path& destination) {
    return failureText([&] { (void)extractArchive(archive, destination); });
}

// Each row unpacks a small file, then a large one, then another small one, onto a file
// system with a little more than the reserve free: a large file that fits is written; one
// that would eat into the reserve stops the extraction before it is written, and what came
// before it stays.
TEST(ExtractDiskGuard, AFileThatWouldEatIntoTheReserveStopsTheExtraction) {
    SmallFileSystem disk(280);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const std::uintmax_t room = disk.freeBytes() - diskReserveBytes;
    const struct {
        const char* what;
        std::uintmax_t largeSize;
        bool fits;
    } rows[] = {
        {"leaves the reserve", room - 4 * megabyte, true},
        {"eats into the reserve", room + megabyte, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir work;
        const fs::path archive = work / "maps.7z";
        writeArchive(archive, {fileItem("first.txt", "before"),
                               fileItem("maps/large.bin", std::string(row.largeSize, '\0')),
                               fileItem("last.txt", "after")});
        const fs::path destination = disk.path() / "root";
        const std::string failure = failureOf(archive, destination);
        if (row.fits) {
            EXPECT_EQ(failure, "(no failure)");
            EXPECT_EQ(fs::file_size(destination / "maps" / "large.bin"), row.largeSize);
            EXPECT_EQ(readFile(destination / "last.txt"), "after");
        } else {
            const std::uintmax_t needed =
                (row.largeSize + diskReserveBytes + megabyte - 1) / megabyte;
            const std::string expected =
                "Not enough disk space for unpacking maps.7z: " + std::to_string(needed) +
                " MB needed, counting 256 MB kept free, and " +
                std::to_string(disk.freeBytes() / megabyte) + " MB free on " +
                (destination / "maps" / "large.bin").string();
            EXPECT_EQ(failure, expected);
            EXPECT_FALSE(fs::exists(destination / "maps" / "large.bin"));
            EXPECT_FALSE(fs::exists(destination / "last.txt"));
        }
        EXPECT_EQ(readFile(destination / "first.txt"), "before");
        fs::remove_all(destination);
    }
}

// A download that runs beside the extraction will take its bytes too: a file that fits on
// its own is refused while they are promised.
TEST(ExtractDiskGuard, CountsWhatAnotherWriterHasPromised) {
    SmallFileSystem disk(280);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const std::uintmax_t room = disk.freeBytes() - diskReserveBytes;
    TempDir work;
    const fs::path archive = work / "maps.7z";
    writeArchive(archive, {fileItem("maps/large.bin", std::string(room / 2, '\0'))});
    const fs::path destination = disk.path() / "root";
    ExtractionWatch watch;
    watch.bytesPromised = [&] { return room - room / 4; };
    const std::string failure =
        failureText([&] { (void)extractArchive(archive, destination, watch); });
    EXPECT_EQ(failure.rfind("Not enough disk space for unpacking maps.7z: ", 0), 0u) << failure;
    EXPECT_FALSE(fs::exists(destination / "maps" / "large.bin"));

    watch.bytesPromised = [] { return std::uint64_t{0}; };
    EXPECT_EQ(failureText([&] { (void)extractArchive(archive, destination, watch); }),
              "(no failure)");
}

// The reader's way through the archive file, told as it goes: never back, never past the
// file's size, which is the total.
TEST(ExtractProgress, TellsHowFarTheReaderHasComeThroughTheArchive) {
    TempDir work;
    const fs::path archive = work / "pak.7z";
    std::vector<ArchiveItem> items;
    for (int index = 0; index < 50; ++index)
        items.push_back(fileItem("data/" + std::to_string(index) + ".txt", std::string(10000, 'x')));
    writeArchive(archive, items);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    ExtractionWatch watch;
    watch.progress = [&](std::uint64_t read, std::uint64_t total) { told.emplace_back(read, total); };
    (void)extractArchive(archive, work / "root", watch);
    ASSERT_GE(told.size(), 50u);
    for (std::size_t index = 0; index < told.size(); ++index) {
        EXPECT_EQ(told[index].second, fs::file_size(archive));
        EXPECT_LE(told[index].first, told[index].second);
        if (index > 0) {
            EXPECT_GE(told[index].first, told[index - 1].first);
        }
    }
    EXPECT_GT(told.back().first, 0u);
}

TEST(ExtractDiskGuard, ReturnsThePlainFilesItWrote) {
    TempDir work;
    const fs::path archive = work / "pak.7z";
    writeArchive(archive, {directoryItem("data/"), fileItem("data/a.txt", "a"),
                           linkItem("data/link", "a.txt"), fileItem("b.txt", "b")});
    const fs::path destination = work / "root";
    EXPECT_EQ(extractArchive(archive, destination),
              (std::vector<fs::path>{destination / "data" / "a.txt", destination / "b.txt"}));
}

TEST(DiskFlush, FlushesAnInstallationAndReportsWhatTheSystemRefuses) {
    TempDir work;
    writeFile(work / "root" / "a.txt", "a");
    EXPECT_FALSE(flushToDisk(work / "root", {work / "root" / "a.txt"}));
    const std::error_code missing = flushToDisk(work / "missing", {work / "missing" / "a.txt"});
    EXPECT_EQ(missing, std::errc::no_such_file_or_directory) << missing.message();
}

} // namespace
} // namespace zorva::test
