// Unpacking archives made by the 7zz tool and by libarchive: every compression method,
// names outside ASCII, what the entries restore, and unreadable or truncated input.
#include "extract.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sys/stat.h>

namespace zorva::test {
namespace {

// Packs small trees, extracts them and compares the result on disk, covering the compression
// methods, text conversion of names, restored attributes and failures at each stage. The fixture
// gives each test its own temporary directory with paths for the archive and the destination, and
// sets up the process's text conversion first. Archives come from the 7zz tool where the method or
// the stored name matters, and from writeArchive where an entry needs exact attributes or a name
// the tool would not produce. Failing extractions go through failureOf, which turns the outcome
// into text that can be compared.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override { prepareNarrowTextConversions(); }

    // Returns a marker instead of an empty string when nothing is thrown, so an unexpected success
    // shows plainly in a failed comparison. Exceptions other than Failure pass through.
    static std::string failureOf(const fs::path& from, const fs::path& to) {
        try {
            extractArchive(from, to);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "(no failure)";
    }

    // Must stay declared before the two paths, whose initialisers use it; members are initialised
    // in declaration order.
    TempDir temp;
    fs::path archive = temp / "modpak.7z";
    fs::path destination = temp / "root";
};

TEST_F(ExtractTest, EveryCompressionMethodOfTheToolExtractsByteExact) {
    const fs::path source = temp / "source";
    // The inputs differ on purpose: repetitive text, noise that hardly compresses, an entry
    // without data, and executable-like bytes for the BCJ filter to work on.
    writeFile(source / "notes.txt", compressibleText(20000));
    writeFile(source / "data/noise.bin", randomBytes(300000, 1));
    writeFile(source / "data/deeper/empty.txt", "");
    writeFile(source / "program.exe", executableLike(400000));
    const struct {
        const char* name;
        std::vector<std::string> switches;
        // Text that must occur in the tool's technical listing. The colon in "LZMA:" keeps that
        // row from being satisfied by "LZMA2:".
        const char* listedMethod;
    } methods[] = {
        {"LZMA2 solid", {"-m0=LZMA2", "-ms=on"}, "LZMA2"},
        {"LZMA non-solid", {"-m0=LZMA", "-ms=off"}, "LZMA:"},
        {"PPMd", {"-m0=PPMd"}, "PPMD"},
        {"BZip2", {"-m0=BZip2"}, "BZip2"},
        {"Deflate", {"-m0=Deflate", "-ms=off"}, "Deflate"},
        {"copy", {"-m0=Copy"}, "Copy"},
        {"BCJ before LZMA2", {"-mf=BCJ", "-m0=LZMA2"}, "BCJ"},
    };
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        // Starting without the old archive keeps entries packed by the previous method out of this
        // round.
        fs::remove(archive);
        pack(archive, source, method.switches);
        // Proves that the tool really used the method; otherwise a row could pass without the
        // reader ever meeting it.
        EXPECT_NE(run7zz({"l", "-slt", archive.string()}, temp.path()).find(method.listedMethod),
                  std::string::npos);
        const fs::path unpacked = temp / "unpacked";
        // Files left from the previous round would otherwise hide one that this method failed to
        // extract.
        fs::remove_all(unpacked);
        extractArchive(archive, unpacked);
        EXPECT_EQ(treeOf(unpacked), treeOf(source));
    }
}

TEST_F(ExtractTest, NamesOutsideAsciiLandUnderTheirUtf8Names) {
    writeFile(temp / "source/café.txt", "crème");
    pack(archive, temp / "source", {});
    extractArchive(archive, destination);
    // The name is spelled as its UTF-8 bytes, c3 a9 for the accented letter, so the check is on
    // the exact bytes on disk.
    EXPECT_EQ(readFile(destination / "caf\xc3\xa9.txt"), "crème");
}

// Without a UTF-8 character type the reader cannot name the entry; it must be refused rather
// than written under an empty name.
TEST_F(ExtractTest, EntryWhoseNameCannotBeConvertedIsRefused) {
    writeFile(temp / "source/café.txt", "crème");
    pack(archive, temp / "source", {});
    // Changed after packing, so that only the reading is affected. The locale belongs to the whole
    // process, hence the restoration straight after the extraction and before any check.
    std::setlocale(LC_CTYPE, "C");
    const std::string message = failureOf(archive, destination);
    prepareNarrowTextConversions();
    EXPECT_EQ(message, "Unable to read archive entry: Pathname cannot be converted from UTF-16LE "
                       "to current locale.");
    // is_empty throws for a missing path, so this also requires that the destination was created
    // before the entry was refused.
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(ExtractTest, EntryWithoutNameIsRefusedAfterTheEntriesBeforeIt) {
    writeArchive(archive,
                 {fileItem("first.txt", "1"), fileItem("", "nameless"), fileItem("last.txt", "3")});
    EXPECT_EQ(failureOf(archive, destination), "Unable to read archive entry: entry has no name");
    // Entries are written as they are read and stay after a failure: the first file remains, and
    // the one after the nameless entry is never reached.
    EXPECT_EQ(treeOf(destination), std::vector<std::string>{"first.txt = 1"});
}

TEST_F(ExtractTest, EntriesRestoreTreesLinksPermissionsAndTimes) {
    ArchiveItem script = fileItem("bin/tools/run.sh", "#!/bin/sh\n");
    script.permissions = 0750;
    script.modified = 1000000000;
    ArchiveItem emptyDirectory = directoryItem("saves/");
    emptyDirectory.permissions = 0700;
    emptyDirectory.modified = 1200000000;
    // Neither bin nor data has an entry of its own, so the parents must be created on the way.
    // Backslashes in the last name separate folders.
    writeArchive(archive, {script, emptyDirectory, linkItem("bin/current", "tools/run.sh"),
                           fileItem("data\\maps\\one.map", "map")});
    // The old text is 38 bytes and the new one 10, so overwriting without truncating would leave a
    // tail behind.
    writeFile(destination / "bin/tools/run.sh", "an older, longer version of the script");

    extractArchive(archive, destination);

    EXPECT_EQ(
        treeOf(destination),
        (std::vector<std::string>{"bin <dir>", "bin/current -> tools/run.sh", "bin/tools <dir>",
                                  "bin/tools/run.sh = #!/bin/sh\n", "data <dir>", "data/maps <dir>",
                                  "data/maps/one.map = map", "saves <dir>"}));
    struct stat status {};
    // A fatal assertion, because the fields checked next mean nothing if stat fails.
    ASSERT_EQ(stat((destination / "bin/tools/run.sh").c_str(), &status), 0);
    // The mask drops the file type but keeps the set-ID and sticky bits, so a stray special bit
    // would fail the comparison too.
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    EXPECT_EQ(status.st_mtime, 1000000000);
    ASSERT_EQ(stat((destination / "saves").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_mtime, 1200000000);
    EXPECT_TRUE(fs::exists(archive));
}

// The writer sets a directory's time and mode only when it is freed, after the files inside
// it; a failing entry must not lose that. (libarchive's 7-Zip writer stores entries without
// data after the others, in an order of its own: as made here, "saves/" is read before
// "../o/".)
TEST_F(ExtractTest, DirectoryAttributesAreCompletedWhenALaterEntryFails) {
    ArchiveItem directory = directoryItem("saves/");
    directory.modified = 1200000000;
    directory.permissions = 0700;
    writeArchive(archive, {directoryItem("../o/"), directory, fileItem("saves/slot1", "1")});
    // The path in the message is the plain join of destination and entry name, with ".." and the
    // trailing slash kept.
    EXPECT_EQ(failureOf(archive, destination),
              "Blocked archive entry outside destination: " + (destination / "../o/").string());
    struct stat status {};
    ASSERT_EQ(stat((destination / "saves").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1200000000);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(destination / "saves/slot1"), "1");
}

TEST_F(ExtractTest, ArchiveWithoutEntriesCreatesOnlyTheDestination) {
    writeArchive(archive, {});
    // Several missing levels, so the destination's parents must be created even though there is no
    // entry to write.
    const fs::path nested = destination / "not/yet/there";
    extractArchive(archive, nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(fs::is_empty(nested));
}

TEST_F(ExtractTest, DestinationThatCannotBeCreatedFails) {
    writeFile(temp / "plain", "a file, not a directory");
    writeArchive(archive, {fileItem("x", "x")});
    // A regular file stands where a parent directory is needed. The error must arrive as a
    // Failure, since failureOf catches nothing else.
    EXPECT_EQ(failureOf(archive, temp / "plain/root"),
              "create_directories: Not a directory: \"" + (temp / "plain/root").string() + "\"");
}

TEST_F(ExtractTest, UnreadableArchivesFailAtTheOpen) {
    writeFile(temp / "notes.txt", "not an archive at all");
    EXPECT_EQ(failureOf(temp / "notes.txt", destination),
              "Unable to open archive: " + (temp / "notes.txt").string() +
                  " (Unrecognized archive format)");
    EXPECT_EQ(failureOf(temp / "missing.7z", destination),
              "Unable to open archive: " + (temp / "missing.7z").string() + " (Failed to open '" +
                  (temp / "missing.7z").string() + "')");
}

TEST_F(ExtractTest, TruncatedArchiveFails) {
    writeFile(temp / "source/big.txt", compressibleText(5000));
    pack(archive, temp / "source", {});
    const std::string whole = readFile(archive);
    // The 7z format keeps its list of entries at the end, so the first half still begins like an
    // archive but has lost that list. The error therefore comes from reading an entry and not from
    // the open.
    writeFile(archive, whole.substr(0, whole.size() / 2));
    // The reader gives no text for a header it cannot read; the failure says what happened.
    EXPECT_EQ(failureOf(archive, destination),
              "Unable to read archive entry: the archive is damaged or truncated");
    EXPECT_FALSE(fs::exists(destination / "big.txt"));
}

} // namespace
} // namespace zorva::test
