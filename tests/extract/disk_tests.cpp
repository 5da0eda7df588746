// What the extraction does for the disk: it keeps the reserve of free space while it
// writes, and what it wrote can be forced to the disk, with the system's error when not.
#include "extract.h"
#include "small_file_system.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorva::test {
namespace {

const std::uintmax_t megabyte = std::uintmax_t{1000} * 1000;

// A file system whose reserve is about 0.4 MB, with about 41 MB beside it.
const std::uintmax_t smallDiskMebibytes = 40;

std::string megabytesRoundedUp(std::uintmax_t bytes) {
    return std::to_string((bytes + megabyte - 1) / megabyte);
}

std::string failureOf(const fs::path& archive, const fs::path& destination) {
    return failureText([&] { (void)extractArchive(archive, destination); });
}

// Each row unpacks a small file, then a large one, then another small one: a large file that
// fits is written; one that would eat into the reserve, though the disk could hold it, stops
// the extraction before it is written, and what came before it stays.
TEST(ExtractDiskGuard, AFileThatWouldEatIntoTheReserveStopsTheExtraction) {
    SmallFileSystem disk(smallDiskMebibytes);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const std::uintmax_t reserve = disk.reserveBytes();
    const std::uintmax_t room = disk.freeBytes() - reserve;
    const struct {
        const char* what;
        std::uintmax_t largeSize;
        bool fits;
    } rows[] = {
        {"leaves the reserve", room - 4 * megabyte, true},
        {"eats into the reserve", room + reserve / 2, false},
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
            const std::string expected =
                "Not enough disk space for unpacking maps.7z: " +
                megabytesRoundedUp(row.largeSize + reserve) + " MB needed, counting " +
                megabytesRoundedUp(reserve) + " MB kept free, and " +
                std::to_string(disk.freeBytes() / megabyte) + " MB free on " + destination.string();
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
    SmallFileSystem disk(smallDiskMebibytes);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const std::uintmax_t room = disk.freeBytes() - disk.reserveBytes();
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

// The writer removes a file that stands where an entry goes before it writes the entry, so a
// replacement needs only its growth; but removing a name frees nothing while another name or
// a link's target keeps the bytes. The old file takes part of the room, so the new one, larger
// than what is left, fits only when the old one's bytes are counted.
TEST(ExtractDiskGuard, AFileThatReplacesAnotherNeedsOnlyItsGrowth) {
    SmallFileSystem disk(smallDiskMebibytes);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    // Small files keep the test quick: a filler leaves little room beside the reserve.
    writeFile(disk.path() / "filler",
              std::string(disk.freeBytes() - disk.reserveBytes() - 5 * megabyte, 'f'));
    enum class Old { File, FileWithASecondName, LinkToAFile };
    const std::uintmax_t oldSize = 2 * megabyte;
    const std::uintmax_t reserve = disk.reserveBytes();
    const struct {
        const char* what;
        Old old;
        std::uintmax_t beyondRoom; // the new file's size past the old size and the room
        bool fits;
    } rows[] = {
        {"replaces a file", Old::File, 0, true},
        {"grows past the reserve", Old::File, megabyte + reserve / 2, false},
        {"replaces a file another name keeps", Old::FileWithASecondName, 0, false},
        {"replaces a link to a file", Old::LinkToAFile, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path destination = disk.path() / "root";
        const fs::path replaced = destination / "maps" / "large.bin";
        const fs::path kept = destination / "kept.bin";
        fs::create_directories(replaced.parent_path());
        writeFile(row.old == Old::LinkToAFile ? kept : replaced, std::string(oldSize, 'o'));
        if (row.old == Old::FileWithASecondName)
            fs::create_hard_link(replaced, kept);
        if (row.old == Old::LinkToAFile)
            fs::create_symlink(kept, replaced);
        const std::uintmax_t room = disk.freeBytes() - reserve;
        const std::uintmax_t newSize = oldSize + room - megabyte + row.beyondRoom;
        TempDir work;
        const fs::path archive = work / "maps.7z";
        writeArchive(archive, {fileItem("maps/large.bin", std::string(newSize, '\0'))});
        const std::uintmax_t freeBefore = disk.freeBytes();

        const std::string failure = failureOf(archive, destination);
        if (row.fits) {
            EXPECT_EQ(failure, "(no failure)");
            EXPECT_EQ(fs::file_size(replaced), newSize);
        } else {
            const std::uintmax_t asked = row.old == Old::File ? newSize - oldSize : newSize;
            EXPECT_EQ(failure, "Not enough disk space for unpacking maps.7z: " +
                                   megabytesRoundedUp(asked + reserve) + " MB needed, counting " +
                                   megabytesRoundedUp(reserve) + " MB kept free, and " +
                                   std::to_string(freeBefore / megabyte) + " MB free on " +
                                   replaced.parent_path().string());
            EXPECT_EQ(fs::file_size(replaced), oldSize);
        }
        fs::remove_all(destination);
    }
}

// The archive being read stays open, so an entry that replaces it frees nothing until the
// extraction ends: it needs its whole size, which the room left beside the archive lacks.
TEST(ExtractDiskGuard, AnEntryThatReplacesTheArchiveBeingReadNeedsItsWholeSize) {
    SmallFileSystem disk(smallDiskMebibytes);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const fs::path destination = disk.path() / "root";
    const std::uintmax_t reserve = disk.reserveBytes();
    const std::uintmax_t entrySize = (disk.freeBytes() - reserve) * 3 / 4;
    TempDir work;
    writeFile(work / "source" / "maps.7z", std::string(entrySize, '\0'));
    run7zz({"a", "-bd", "-m0=Copy", (destination / "maps.7z").string(), "."}, work / "source");
    ASSERT_GE(fs::file_size(destination / "maps.7z"), entrySize);

    const std::string failure = failureOf(destination / "maps.7z", destination);
    EXPECT_EQ(failure.rfind("Not enough disk space for unpacking maps.7z: " +
                                megabytesRoundedUp(entrySize + reserve) + " MB needed",
                            0),
              0u)
        << failure;
    EXPECT_GE(fs::file_size(destination / "maps.7z"), entrySize);
}

// The reader's way through the archive file, told as it goes: never back, never past the
// file's size, which is the total.
TEST(ExtractProgress, TellsHowFarTheReaderHasComeThroughTheArchive) {
    TempDir work;
    const fs::path archive = work / "pak.7z";
    std::vector<ArchiveItem> items;
    items.reserve(50);
    for (int index = 0; index < 50; ++index)
        items.push_back(
            fileItem("data/" + std::to_string(index) + ".txt", std::string(10000, 'x')));
    writeArchive(archive, items);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    ExtractionWatch watch;
    watch.progress = [&](std::uint64_t read, std::uint64_t total) {
        told.emplace_back(read, total);
    };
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

// A 7-Zip archive keeps its headers at its end: an entry without data (a folder, an empty
// file) read before the reader has gone back to the data must not be told as the whole
// archive read, or the bar would fill while the unpacking has barely begun. The archives are
// the 7-Zip tool's, which puts such entries first.
TEST(ExtractProgress, AnEntryWithoutDataFirstIsNotToldAsTheWholeArchiveRead) {
    const struct {
        const char* what;
        const char* first;
        const char* firstData;
    } rows[] = {
        {"a folder", "extra", nullptr},
        {"an empty file", "empty.txt", ""},
        {"a file with data: the control", "first.txt", "first"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir work;
        const fs::path source = work / "source";
        if (row.firstData)
            writeFile(source / row.first, row.firstData);
        else
            fs::create_directories(source / row.first);
        std::string bytes(20000, '\0');
        for (int index = 0; index < 20; ++index) {
            for (std::size_t at = 0; at < bytes.size(); ++at)
                bytes[at] = static_cast<char>((at * 7919 + static_cast<std::size_t>(index)) % 251);
            writeFile(source / (std::to_string(index) + ".map"), bytes);
        }
        run7zz({"a", "-bd", "-m0=Copy", (work / "pak.7z").string(), "."}, source);
        std::vector<std::uint64_t> told;
        ExtractionWatch watch;
        watch.progress = [&](std::uint64_t read, std::uint64_t) { told.push_back(read); };
        (void)extractArchive(work / "pak.7z", work / "root", watch);
        ASSERT_GE(told.size(), 2u);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()))
            << "first told " << told.front() << " of " << fs::file_size(work / "pak.7z")
            << ", then " << told[1];
    }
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
