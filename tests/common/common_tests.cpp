// The shared failure wording, the existence test and the path conversions on POSIX, where paths are
// bytes.
#include "common.h"
#include "small_file_system.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace zorva {
namespace {

// Holds failures, shown paths, path conversions and the disk-space guard to exact results, so a
// changed word or comma in a message fails here. Where a helper reports by throwing,
// test::failureText runs it in a lambda and yields the message, or "(no failure)" when nothing is
// thrown, while test::caughtFailure hands back the failure so its details can be read. The
// replacements made by PathsShownAs reach messagePath without being passed to it, so those checks
// depend on scope and order. The disk-space tests measure against a file system they mount
// themselves, and skip where that is not allowed.
TEST(FileSystemFailure, NamesTheOperationTheSystemTextAndEveryPath) {
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_STREQ(fileSystemFailure("copy_file", missing, {"/src/a.7z", "/root/a.7z"}).what(),
                 R"(copy_file: No such file or directory: "/src/a.7z", "/root/a.7z")");
    EXPECT_STREQ(fileSystemFailure("exists", std::make_error_code(std::errc::permission_denied),
                                   {"/root/zorvaconfig.json"})
                     .what(),
                 R"(exists: Permission denied: "/root/zorvaconfig.json")");
    EXPECT_STREQ(fileSystemFailure("current_path()", missing).what(),
                 "current_path(): No such file or directory");
}

// What a file-system failure is about comes from the system's answer, not from its text.
TEST(FileSystemFailure, CarriesTheKindTheSystemsAnswerMeansAndItsPaths) {
    // A refused permission counts as a file in use, just as a busy device does; errors with no
    // kind of their own fall to other.
    const struct {
        std::errc error;
        FailureKind kind;
    } cases[] = {
        {std::errc::no_space_on_device, FailureKind::diskFull},
        {std::errc::permission_denied, FailureKind::fileInUse},
        {std::errc::device_or_resource_busy, FailureKind::fileInUse},
        {std::errc::no_such_file_or_directory, FailureKind::other},
        {std::errc::is_a_directory, FailureKind::other},
    };
    for (const auto& row : cases) {
        const Failure failure =
            fileSystemFailure("rename", std::make_error_code(row.error), {"/g/a.part", "/g/a"});
        EXPECT_EQ(failure.kind(), row.kind) << failure.what();
        EXPECT_EQ(failure.details().places, (std::vector<fs::path>{"/g/a.part", "/g/a"}));
    }
    // No error code is passed here: the failure to write is itself taken as a file in use, while
    // the failure to create stays other.
    EXPECT_EQ(unwritableFile("/g/zorvamodlocal.json").kind(), FailureKind::fileInUse);
    EXPECT_EQ(fileFailure("create", "/g/a.part").kind(), FailureKind::other);
}

TEST(Failure, KeepsItsKindAndDetailsUnderAPrefix) {
    FailureDetails details;
    details.httpStatus = 404;
    details.places = {"/g/zorvaupdater.next/a.7z.part"};
    // The prefix is put in front as it stands, so its colon and space must come from the caller.
    const Failure prefixed =
        Failure("Download failed", FailureKind::serverRefused, details).prefixed("Fetching: ");
    EXPECT_STREQ(prefixed.what(), "Fetching: Download failed");
    EXPECT_EQ(prefixed.kind(), FailureKind::serverRefused);
    EXPECT_EQ(prefixed.details().httpStatus, 404);
    EXPECT_TRUE(prefixed.concernsFolder("/g/zorvaupdater.next"));
    // Folders are compared by their parts, not their text: "." and a closing slash make no
    // difference, and "/g/zorvaupdater" does not match although the stored place begins with those
    // letters.
    EXPECT_TRUE(prefixed.concernsFolder("/g/./zorvaupdater.next/"));
    EXPECT_FALSE(prefixed.concernsFolder("/g/zorvaupdater"));
    EXPECT_FALSE(prefixed.concernsFolder("/h"));
    // An exception that is not a Failure gets the kind other; one that already is a Failure keeps
    // its kind.
    EXPECT_EQ(asFailure(std::runtime_error("stoi")).kind(), FailureKind::other);
    EXPECT_EQ(asFailure(prefixed).kind(), FailureKind::serverRefused);
}

TEST(PathsShownAs, NameWhatLiesBelowTheirFolderWhileTheyLast) {
    EXPECT_EQ(messagePath("/tmp/scratch/maps/a.map"), "/tmp/scratch/maps/a.map");
    {
        // The object needs a name: an unnamed temporary would be destroyed at the semicolon, and
        // its replacement would end before the next line.
        const PathsShownAs fetched("/tmp/scratch", "http://host/release/");
        EXPECT_EQ(messagePath("/tmp/scratch/maps/a.map"), "http://host/release/maps/a.map");
        {
            const PathsShownAs unpacked("/tmp/scratch/unpacked/", "");
            EXPECT_EQ(messagePath("/tmp/scratch/unpacked/../x"), "../x");
            // This path is not below the inner folder, so the outer replacement still applies.
            EXPECT_EQ(messagePath("/tmp/scratch/zorvafile.json"),
                      "http://host/release/zorvafile.json");
        }
        // The folder itself, and a name that merely begins with its text, are not below it.
        EXPECT_EQ(messagePath("/tmp/scratch"), "/tmp/scratch");
        EXPECT_EQ(messagePath("/tmp/scratch2/a"), "/tmp/scratch2/a");
        EXPECT_EQ(test::failureText([] { throw unwritableFile("/tmp/scratch/zorvafile.json"); }),
                  "Unable to write file: http://host/release/zorvafile.json");
    }
    EXPECT_EQ(messagePath("/tmp/scratch/maps/a.map"), "/tmp/scratch/maps/a.map");
}

TEST(PathExists, TellsAbsentFromPresentAndReportsOtherErrors) {
    test::TempDir dir;
    test::writeFile(dir / "file.json", "x");
    fs::create_directory(dir / "folder.json");
    // The link names itself as its target, so following it never ends and the system answers with
    // an error that is neither present nor absent.
    fs::create_symlink("loop", dir / "loop");
    EXPECT_TRUE(pathExists(dir / "file.json"));
    EXPECT_TRUE(pathExists(dir / "folder.json"));
    EXPECT_FALSE(pathExists(dir / "absent.json"));
    // A path below a regular file cannot exist, so the system's "not a directory" answer counts as
    // absent and does not throw.
    EXPECT_FALSE(pathExists(dir / "file.json" / "below.json"));
    const fs::path looped = dir / "loop";
    EXPECT_EQ(test::failureText([&] { (void)pathExists(looped); }),
              "exists: Too many levels of symbolic links: \"" + looped.string() + "\"");
}

TEST(PathConversions, AreTheIdentityOnBytes) {
    // The last two names matter most: bytes that are not valid UTF-8 must survive both ways, and a
    // backslash is an ordinary character in a POSIX name.
    for (const std::string text :
         {"", "plain.json", "/abs/dir/", "caf\xC3\xA9", "bad\xFF\xFE", "a\\b"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(pathFromNarrow(text).native(), text);
        EXPECT_EQ(narrowFromPath(fs::path(text)), text);
    }
}

TEST(PathFromPublishedName, TreatsBothSlashesAsSeparators) {
    struct Case {
        std::string name;
        std::string native;
    };
    // Only the separators change: ".." stays in the result, so "..\x" still climbs out as "../x".
    for (const Case& c : {Case{"maps\\old\\a.dat", "maps/old/a.dat"}, Case{"..\\x", "../x"},
                          Case{"a/b\\c", "a/b/c"}, Case{"plain.7z", "plain.7z"}, Case{"", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathFromPublishedName(c.name).native(), c.native);
    }
}

TEST(ControlCharacters, AreFoundAndShownEscaped) {
    // The length is given because the constructor would otherwise stop at the NUL: 8 characters,
    // the NUL and 4 more make 13.
    const std::string withNul("keep.txt\0.bak", 13);
    EXPECT_TRUE(hasControlCharacter(withNul));
    EXPECT_TRUE(hasControlCharacter("tab\there"));
    EXPECT_TRUE(hasControlCharacter("del\x7f"));
    // Bytes from 0x80 up are not control characters. Where char is signed they are negative, so a
    // plain test for values below 0x20 would wrongly catch them.
    EXPECT_FALSE(hasControlCharacter("caf\xc3\xa9 [1] \\ /"));
    EXPECT_EQ(printableName(withNul), "keep.txt\\u0000.bak");
    EXPECT_EQ(printableName("a\nb\x1f\x7f"), "a\\u000ab\\u001f\\u007f");
    EXPECT_EQ(printableName("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(DiskSpace, KeepsTheReserveFreeAndSaysWhatIsNeededAndWhatIsFree) {
    test::SmallFileSystem disk(300);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    // The largest size that still fits: writing it would leave exactly the reserve free.
    const std::uintmax_t room = disk.freeBytes() - disk.reserveBytes();
    const fs::path notYetMade = disk.path() / "mods" / "base.7z";

    EXPECT_EQ(test::failureText([&] { requireDiskSpace(notYetMade, room, "Modpak base.7z"); }),
              "(no failure)");
    // Free space is rounded down and needed space up, so a shortage of one byte still shows as two
    // different numbers: 314,572,800 bytes free would read 314 MB, and one byte more needed 315
    // MB.
    const std::uintmax_t freeMegabytes = disk.freeBytes() / 1000000;
    const std::uintmax_t neededMegabytes = (room + 1 + disk.reserveBytes() + 999999) / 1000000;
    // A file, made or not yet, is named by its nearest existing folder: that is where a player
    // can free space.
    EXPECT_EQ(test::failureText([&] { requireDiskSpace(notYetMade, room + 1, "Modpak base.7z"); }),
              "Not enough disk space for Modpak base.7z: " + std::to_string(neededMegabytes) +
                  " MB needed, counting 4 MB kept free, and " + std::to_string(freeMegabytes) +
                  " MB free on " + disk.path().string());
    const Failure lacking =
        test::caughtFailure([&] { requireDiskSpace(notYetMade, room + 1, "Modpak base.7z"); });
    EXPECT_EQ(lacking.kind(), FailureKind::diskSpace);
    EXPECT_EQ(lacking.details().shortMegabytes, neededMegabytes - freeMegabytes);
    // Neither "mods" nor the file exists yet, so the nearest existing folder is the mount itself.
    EXPECT_EQ(lacking.details().folder, disk.path());
    // Writing the file also brings "mods" into being, so the next message must name that folder
    // and not the mount.
    test::writeFile(notYetMade, "made");
    // 2^40 is 1,099,511,627,776 bytes; the reserve of about 3.1 million brings it to 1,099,514.8
    // MB, rounded up to 1,099,515. Without the reserve it would read 1,099,512.
    EXPECT_EQ(test::failureText(
                  [&] { requireDiskSpace(notYetMade, std::uintmax_t{1} << 40, "Modpak base.7z"); }),
              "Not enough disk space for Modpak base.7z: 1,099,515 MB needed, counting 4 MB kept "
              "free, and " +
                  std::to_string(disk.freeBytes() / 1000000) + " MB free on " +
                  notYetMade.parent_path().string());
}

// The reserve is a hundredth of the file system's size, at most 256 MB: on each file system
// the guard lets through exactly what leaves the reserve free and refuses one byte more.
// Nothing is written, so the large file systems cost no memory.
TEST(DiskSpace, TheReserveIsAHundredthOfTheFileSystemUpTo256MB) {
    // 64 MiB is 67,108,864 bytes, a hundredth of which is 671,088, shown rounded up as 1 MB. The
    // third row stays just under the limit of 256,000,000; a hundredth of the fourth would be
    // 343,597,383, so the limit applies.
    const struct {
        std::uintmax_t mebibytes;
        std::uintmax_t reserve;
        const char* reserveText;
    } rows[] = {
        {64, 671088, "1 MB"},
        {2048, 21474836, "22 MB"},
        {24414, 255999344, "256 MB"},
        {32768, 256000000, "256 MB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.mebibytes) + " MiB");
        test::SmallFileSystem disk(row.mebibytes);
        if (!disk.mounted())
            GTEST_SKIP() << "this machine does not let the test mount a file system";
        const std::uintmax_t free = disk.freeBytes();
        // The sizes are unsigned, so with less free than the reserve the subtractions below would
        // wrap round to a huge number; the assertion stops the test first.
        ASSERT_GT(free, row.reserve);
        const fs::path archive = disk.path() / "maps.7z";
        EXPECT_EQ(test::failureText(
                      [&] { requireDiskSpace(archive, free - row.reserve, "Modpak maps.7z"); }),
                  "(no failure)");
        // The size asked for plus the reserve comes to free + 1, which is why the expected text
        // does not mention the reserve in its sum.
        EXPECT_EQ(test::failureText(
                      [&] { requireDiskSpace(archive, free - row.reserve + 1, "Modpak maps.7z"); }),
                  "Not enough disk space for Modpak maps.7z: " +
                      groupedThousands((free + 1 + 999999) / 1000000) + " MB needed, counting " +
                      row.reserveText + " kept free, and " + groupedThousands(free / 1000000) +
                      " MB free on " + disk.path().string());
    }
}

TEST(GroupedThousands, PutsACommaBeforeEachGroupOfThreeDigitsFromTheRight) {
    // The rows sit on either side of a new group: 999 and 999,999 must not gain a leading comma,
    // and the largest 64-bit number must pass without overflow.
    const struct {
        std::uintmax_t number;
        const char* text;
    } rows[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(groupedThousands(row.number), row.text) << row.number;
}

} // namespace
} // namespace zorva
