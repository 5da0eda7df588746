// Whole headless runs against hostile releases, one table per road a name takes (archive
// entries, modpak names, file-list names). Each row is refused with its message, leaves the
// root and the canary beside it as they were, and the next run, once the release is put
// right, applies it: nothing the hostile release did outlives it.
#include "program_texts.h"
#include "served_release.h"
#include "test_archives.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

using Items = std::vector<ArchiveItem>;
using Kind = ArchiveItem::Kind;

// Published as the remote list and also expected, byte for byte, as the client's record after a
// full run, so key order and spacing matter here.
const std::string modPakList =
    R"([{"modPakNum":1,"name":"pak.7z"},{"modPakNum":2,"name":"two.bin"}])";

// The tests share one cycle: SetUp() builds a sound release and a client root, a test spoils one
// part of the release, expectUntouched() judges the refused run, and expectTheNextRunApplies()
// judges the run after the repair. The repair is the test's own job; neither check touches the
// release.
class HostileRelease : public testing::Test, protected ServedRelease {
protected:
    // Must be able to build everything from nothing: besides the framework's own call, the archive
    // test calls it again for each row after deleting the root.
    void SetUp() override {
        config = configureClient();
        // Comes after configureClient() because permissions can only be set on a directory that
        // exists. Setting the mode outright keeps the later comparison independent of the umask.
        fs::permissions(installRoot, rootMode);
        writeFile(installRoot / "keep.txt", "kept");
        writeFile(installRoot / "sub" / "x", "kept too");
        writeFile(scratch / "canary.txt", "alive");
        publishManifests(modPakList);
        // Modpak 1 is an archive and modpak 2 a plain file, so a full run has to unpack the one
        // and place the other.
        writeArchive(releaseDir / "pak.7z", {fileItem("data/a.txt", "from the archive")});
        publish("two.bin", "second modpak");
    }

    // Hides the inherited update(), hence the qualified call below; an unqualified one would call
    // this method again without end. The ordinary-user road exists because permission bits such as
    // 0555 do not hold root back.
    ProgramResult update(bool asOrdinaryUser = false) const {
        if (asOrdinaryUser)
            return runAsOrdinaryUser(updaterProgram(), headlessArguments(), scratch.path(),
                                     installRoot);
        return ServedRelease::update();
    }

    // What a refused release must leave: the root's mode, the files there, the canary.
    void expectUntouched(const ProgramResult& refused, const std::string& message) const {
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(linesOf(refused.out).back(), message);
        EXPECT_EQ(fs::status(installRoot).permissions(), rootMode);
        EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), config);
        EXPECT_EQ(readFile(installRoot / "keep.txt"), "kept");
        EXPECT_EQ(readFile(installRoot / "sub" / "x"), "kept too");
        // Asks about the name itself, without following links: a dangling link left at the record
        // would count as present and fail the check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(installRoot / "zorvamodlocal.json")));
        EXPECT_EQ(readFile(scratch / "canary.txt"), "alive");
    }

    // The release put right is applied in full by the next run.
    void expectTheNextRunApplies(bool asOrdinaryUser = false) {
        // Runs on the root exactly as the refused run left it, so a leftover that blocks the
        // update shows up here. Pass the same user as for the refused run.
        const ProgramResult next = update(asOrdinaryUser);
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_EQ(linesOf(next.out).back(), allSet);
        // The record equals the whole list only if both modpaks were recorded; the two files
        // checked next show that their content arrived too.
        EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), modPakList);
        EXPECT_EQ(readFile(installRoot / "data" / "a.txt"), "from the archive");
        EXPECT_EQ(readFile(installRoot / "two.bin"), "second modpak");
    }

    std::string config;
    // Differs from both modes the hostile archives carry for the root, 0555 and 0700, so applying
    // either one would be noticed.
    const fs::perms rootMode = static_cast<fs::perms>(0755);
};

struct ArchiveRow {
    std::string what;
    Items hostile;
    std::string message;
    bool asOrdinaryUser = false;
};

// Builds the full expected line: "that is not a file, directory or link" and "zorvaconfig.json"
// give "Blocked archive entry that is not a file, directory or link: zorvaconfig.json".
std::string refusedEntry(const std::string& why, const std::string& name) {
    return "Blocked archive entry " + why + ": " + name;
}

TEST_F(HostileRelease, ArchiveEntriesAreRefusedAndTheNextRunApplies) {
    const std::string itself = "that would change the destination itself";
    const std::string notPlain = "that is not a file, directory or link";
    const std::string own = "that would replace one of the updater's own files";
    // Same text as modPakList. If this entry were written, the record would claim two.bin although
    // it never arrived.
    const std::string record =
        R"([{"modPakNum":1,"name":"pak.7z"},{"modPakNum":2,"name":"two.bin"}])";
    const ArchiveRow rows[] = {
        {"a read-only root, as an ordinary user",
         {withPermissions(directoryItem("."), 0555), fileItem("data/a.txt", "x")},
         refusedEntry(itself, "./"),
         true},
        {"a private root, as root",
         {withPermissions(directoryItem("."), 0700), fileItem("data/a.txt", "x")},
         refusedEntry(itself, "./")},
        {"a pipe at the record, then an entry the writer refuses",
         {specialItem("zorvamodlocal.json", Kind::Fifo), directoryItem("sub/../d/")},
         refusedEntry(notPlain, "zorvamodlocal.json")},
        {"a pipe at the configuration in an archive that would succeed",
         {specialItem("zorvaconfig.json", Kind::Fifo), fileItem("data/a.txt", "x")},
         refusedEntry(notPlain, "zorvaconfig.json")},
        {"a record claiming both modpaks, then an entry the writer refuses",
         {fileItem("zorvamodlocal.json", record), fileItem("sub/../x", "x")},
         refusedEntry(own, "zorvamodlocal.json")},
        {"a directory at the configuration's temporary",
         {directoryItem("zorvaconfig.json.tmp/"), fileItem("zorvaconfig.json.tmp/x", "x")},
         refusedEntry(own, "zorvaconfig.json.tmp/x")},
        {"a directory at the record's temporary",
         {directoryItem("zorvamodlocal.json.tmp/")},
         refusedEntry(own, "zorvamodlocal.json.tmp/")},
        {"a directory at the updater document, which would end every offer of a new updater",
         {directoryItem("zorvaupdater.json/"), fileItem("zorvaupdater.json/x", "x")},
         refusedEntry(own, "zorvaupdater.json/x")},
        {"a control character in a name",
         {fileItem("data/a\x01.txt", "x")},
         refusedEntry("with a control character in its name", "data/a\\u0001.txt")},
    };
    for (const ArchiveRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The row before ended with a full update, so its record and files must go; otherwise
        // expectUntouched() would find zorvamodlocal.json and fail.
        fs::remove_all(installRoot);
        SetUp();
        // Has to follow SetUp(), which writes the sound archive to this same path.
        writeArchive(releaseDir / "pak.7z", row.hostile);
        expectUntouched(update(row.asOrdinaryUser), row.message);
        writeArchive(releaseDir / "pak.7z", {fileItem("data/a.txt", "from the archive")});
        expectTheNextRunApplies(row.asOrdinaryUser);
    }
}

struct NameRow {
    std::string what;
    std::string name; // as the document holds it, control characters raw
    std::string message;
};

// The root is not rebuilt between rows, because expectUntouched() has just shown that nothing
// changed. One repaired run after the loop therefore covers what all the refused runs may have
// left.
TEST_F(HostileRelease, ModPakNamesAreRefusedBeforeAnythingChangesAndTheNextRunApplies) {
    const std::string own = "Blocked modpak that would replace one of the updater's own files: ";
    // The NUL row states its length, 7 for "two.bin", 1 for the NUL and 3 for ".7z", which makes
    // 11. Without it the string would end at the NUL and become the acceptable name "two.bin".
    const NameRow rows[] = {
        {"a fetched manifest", "zorvafile.json", own + "zorvafile.json"},
        {"the record", "zorvamodlocal.json", own + "zorvamodlocal.json"},
        {"the lock, in other letters", "ZorvaUpdater.Lock", own + "ZorvaUpdater.Lock"},
        {"the modpak list by a detour", "sub/../zorvamodremote1.json",
         own + "sub/../zorvamodremote1.json"},
        {"a NUL", std::string("two.bin\0.7z", 11),
         "Blocked modpak with a control character in its name: two.bin\\u0000.7z"},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The bad name is modpak 2, behind a sound modpak 1. A check made only when a modpak's
        // turn came would already have unpacked data/a.txt, which is what the last expectation of
        // this loop looks for.
        publish("zorvamodremote1.json",
                R"([{"modPakNum":1,"name":"pak.7z"},{"modPakNum":2,"name":")" + row.name +
                    R"("}])");
        const ProgramResult refused = update();
        expectUntouched(refused, row.message);
        EXPECT_EQ(linesOf(refused.out), (Lines{welcome, row.message})) << "refused before the loop";
        EXPECT_FALSE(exists("data/a.txt"));
    }
    publish("zorvamodremote1.json", modPakList);
    expectTheNextRunApplies();
}

// The file list may not remove the configuration either: it is the client's only pointer
// to the server. A name with a NUL would be judged whole and acted on up to the NUL.
TEST_F(HostileRelease, FileListNamesAreRefusedBeforeAnythingChangesAndTheNextRunApplies) {
    const std::string own =
        "Blocked file list entry that would remove one of the updater's own files: ";
    const std::string control = "Blocked file list entry with a control character in its name: ";
    // The lengths again count the NUL: "keep.txt", NUL, ".bak" is 8 + 1 + 4 = 13, and "sub", NUL,
    // "/x" is 3 + 1 + 2 = 6. Cut at the NUL, these names would point at keep.txt and the sub tree,
    // both of which expectUntouched() reads.
    const struct {
        NameRow row;
        bool isDirectory;
    } rows[] = {
        {{"the configuration", "zorvaconfig.json", own + "zorvaconfig.json"}, false},
        {{"the configuration, in other letters", "./ZORVACONFIG.JSON", own + "./ZORVACONFIG.JSON"},
         false},
        {{"the record", "zorvamodlocal.json", own + "zorvamodlocal.json"}, false},
        {{"a file before a NUL", std::string("keep.txt\0.bak", 13),
          control + "keep.txt\\u0000.bak"},
         false},
        {{"a tree before a NUL", std::string("sub\0/x", 6), control + "sub\\u0000/x"}, true},
    };
    for (const auto& [row, isDirectory] : rows) {
        SCOPED_TRACE(row.what);
        // The flag is written as a bare JSON boolean, so the first row gives
        // {"modPakNum":2,"name":"zorvaconfig.json","isDirectory":false}.
        publish("zorvafile.json", R"([{"modPakNum":2,"name":")" + row.name + R"(","isDirectory":)" +
                                      (isDirectory ? "true" : "false") + "}]");
        const ProgramResult refused = update();
        expectUntouched(refused, row.message);
        EXPECT_EQ(linesOf(refused.out), (Lines{welcome, row.message})) << "refused before the loop";
    }
    // The allowed counterpart of the NUL row: the list now removes keep.txt.bak by its full name,
    // and keep.txt, whose name is the start of it, must survive.
    writeFile(installRoot / "keep.txt.bak", "goes");
    publish("zorvafile.json", R"([{"modPakNum":2,"name":"keep.txt.bak","isDirectory":false}])");
    expectTheNextRunApplies();
    EXPECT_FALSE(exists("keep.txt.bak"));
    EXPECT_EQ(readFile(installRoot / "keep.txt"), "kept");
}

// The run log and its older part are the updater's own: no archive entry, modpak or file-list
// entry may write or remove them, and what earlier runs logged stays.
TEST_F(HostileRelease, TheRunLogIsNeitherWrittenNorRemovedByARelease) {
    const std::string olderPart = "2026-01-01T00:00:00Z an older run\n";
    // Both log files are put down once for all rows. The current log grows with each run, while
    // the older part must stay byte for byte the same.
    writeFile(installRoot / "zorvaupdater.log.1", olderPart);
    writeFile(installRoot / "zorvaupdater.log", "2026-01-01T00:00:01Z the last run\n");
    const std::string entry =
        "Blocked archive entry that would replace one of the updater's own files: ";
    const std::string modPak = "Blocked modpak that would replace one of the updater's own files: ";
    const std::string listed =
        "Blocked file list entry that would remove one of the updater's own files: ";
    // Each row states all three inputs but spoils only one of them. Since the loop publishes all
    // three every time, nothing hostile carries over from the row before.
    const struct {
        std::string what;
        Items archive;
        std::string modPaks;
        std::string fileList;
        std::string message;
    } rows[] = {
        {"an archive entry at the log",
         {fileItem("zorvaupdater.log", "forged")},
         modPakList,
         "[]",
         entry + "zorvaupdater.log"},
        {"an archive entry at the older part, in other letters",
         {fileItem("ZorvaUpdater.LOG.1", "forged")},
         modPakList,
         "[]",
         entry + "ZorvaUpdater.LOG.1"},
        {"a modpak named as the log",
         {fileItem("data/a.txt", "x")},
         R"([{"modPakNum":2,"name":"zorvaupdater.log"}])",
         "[]",
         modPak + "zorvaupdater.log"},
        {"a file-list entry removing the log",
         {fileItem("data/a.txt", "x")},
         modPakList,
         R"([{"modPakNum":1,"name":"zorvaupdater.log","isDirectory":false}])",
         listed + "zorvaupdater.log"},
        {"a file-list entry removing the older part",
         {fileItem("data/a.txt", "x")},
         modPakList,
         R"([{"modPakNum":2,"name":"./zorvaupdater.log.1","isDirectory":true}])",
         listed + "./zorvaupdater.log.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeArchive(releaseDir / "pak.7z", row.archive);
        publish("zorvamodremote1.json", row.modPaks);
        publish("zorvafile.json", row.fileList);
        // Read anew for each row, because the run of the row before has added to the log.
        const std::string loggedBefore = readFile(installRoot / "zorvaupdater.log");
        expectUntouched(update(), row.message);
        EXPECT_EQ(readFile(installRoot / "zorvaupdater.log.1"), olderPart);
        const std::string logged = readFile(installRoot / "zorvaupdater.log");
        // If the log had been shortened, substr would return less than asked for and the
        // comparison would fail rather than throw.
        EXPECT_EQ(logged.substr(0, loggedBefore.size()), loggedBefore) << "only appended to";
        // Searching the whole log is enough, because every row expects a different message and an
        // earlier row's line cannot match.
        EXPECT_NE(logged.find("Failure: " + row.message), std::string::npos);
    }
    writeArchive(releaseDir / "pak.7z", {fileItem("data/a.txt", "from the archive")});
    publish("zorvamodremote1.json", modPakList);
    publish("zorvafile.json", "[]");
    expectTheNextRunApplies();
}

// How an operator moves clients to a new address: a modpak that is a new configuration.
TEST_F(HostileRelease, AModPakMayReplaceTheConfiguration) {
    const std::string moved =
        R"({"zorvaVersion":3,"url":"http://127.0.0.1:9/moved/","os":"linux"})";
    publish("zorvaconfig.json", moved);
    // This list replaces the usual one, so the run has a single modpak. The name that a file list
    // may not remove is accepted here and ends up holding the new text byte for byte.
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"zorvaconfig.json"}])");
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(linesOf(result.out).back(), allSet);
    EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), moved);
}

} // namespace
} // namespace zorva::test
