// The check of an installation against its content index: each kind of damage is found and
// told as it is, what the index does not cover is never reported, and an index that names a
// place outside the installation is refused before any file is read.
#include "released_file.h"
#include "test_support.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zorva::test {
namespace {

// An installation as modpaks 1 and 2 of a release leave it: modpak 2 replaced one file of
// modpak 1, and the file list removed another before modpak 2.
const std::vector<ReleasedFile> releasedFiles = {
    {"maps/harbour.map", 1, "harbour, first version"},
    {"maps/dock.map", 1, "dock"},
    {"maps/city.map", 2, "city, replaced by modpak 2"},
    {"bin/game.exe", 2, std::string(3 * 1024 * 1024 + 17, 'g')},
    {"readme.txt", 2, "read me"},
    {"empty.cfg", 2, ""},
};

// A fresh installation on disk together with the index that describes it. Tests damage the files
// under root or extend the index, then compare what the check reports.
class Installation {
public:
    Installation() {
        for (const ReleasedFile& file : releasedFiles) {
            writeFile(root / file.path, file.bytes);
            // Entries go in the order of releasedFiles, and the expected findings below are listed
            // in that same order.
            index.push_back(file.indexed());
        }
        // The player's own, which no index lists.
        writeFile(root / "saves" / "slot1.sav", "the player's game");
        // What the file list removed, put back by hand.
        writeFile(root / "maps" / "old.map", "removed by the file list");
    }
    // A destructor's body runs before its members are destroyed, so the tree is removed while temp
    // still exists.
    ~Installation() { removeHostTree(temp.path()); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    CheckResult check(const std::set<std::int32_t>& applied = {1, 2}) const {
        return checkInstallation(root, index, applied);
    }

    TempDir temp;
    // One level below temp, so that a test can put files outside the installation and still have
    // them cleaned up. It is built from temp and must stay declared after it.
    fs::path root = temp / "client";
    ContentIndex index;
};

// Keeps the order of the findings, so comparing the lines checks the order as well as the content.
std::vector<std::string> findingLines(const CheckResult& result) {
    std::vector<std::string> lines;
    for (const Finding& finding : result.findings)
        lines.push_back(findingText(finding));
    return lines;
}

// fs::permissions replaces the whole mode by default, so this takes the write permission from
// everyone, the owner included.
void makeReadOnly(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// One way to damage an installation. An empty found means that the change must go unreported.
struct DamageCase {
    const char* damage;
    std::function<void(const fs::path& root)> make;
    std::vector<std::string> found;
};

TEST(CheckInstallation, FindsEachKindOfDamageAndNothingElse) {
    const std::vector<DamageCase> cases = {
        {"none", [](const fs::path&) {}, {}},
        {"a byte changed",
         [](const fs::path& root) {
             // The new text has the same 22 bytes as the released one, so the size cannot give the
             // change away and the content has to be compared.
             writeFile(root / "maps/harbour.map", "harbour, first versioN");
         },
         {"Differs: maps/harbour.map"}},
        {"a large file's last byte changed",
         [](const fs::path& root) {
             // 3 * 1024 * 1024 + 16 letters and the final G make 3145745 bytes, exactly the
             // released size. Only a check that reads through to the last byte can find this.
             writeFile(root / "bin/game.exe", std::string(3 * 1024 * 1024 + 16, 'g') + "G");
         },
         {"Differs: bin/game.exe"}},
        {"a file truncated",
         [](const fs::path& root) { fs::resize_file(root / "maps/dock.map", 2); },
         {"Differs: maps/dock.map"}},
        {"an empty file given bytes",
         [](const fs::path& root) { writeFile(root / "empty.cfg", "x"); },
         {"Differs: empty.cfg"}},
        {"a file missing",
         [](const fs::path& root) { fs::remove(root / "readme.txt"); },
         {"Missing: readme.txt"}},
        {"a folder missing",
         [](const fs::path& root) { fs::remove_all(root / "maps"); },
         {"Missing: maps/harbour.map", "Missing: maps/dock.map", "Missing: maps/city.map"}},
        {"a file where a folder was",
         [](const fs::path& root) {
             // With a plain file named bin, nothing can exist at bin/game.exe, so the entry counts
             // as missing and not as differing.
             fs::remove_all(root / "bin");
             writeFile(root / "bin", "a file");
         },
         {"Missing: bin/game.exe"}},
        {"an empty directory where a file was",
         [](const fs::path& root) {
             fs::remove(root / "readme.txt");
             fs::create_directory(root / "readme.txt");
         },
         {"Differs: readme.txt (a directory stands there)"}},
        {"a directory with content where a file was",
         [](const fs::path& root) {
             // The directory is reported just like the empty one above; what the player put inside
             // it is not mentioned.
             fs::remove(root / "maps/dock.map");
             writeFile(root / "maps/dock.map/mine.txt", "the player's");
         },
         {"Differs: maps/dock.map (a directory stands there)"}},
        {"a link to the very same bytes where a file was",
         [](const fs::path& root) {
             // The real file is moved and the link points to it, so reading through the link would
             // give the right bytes. The link itself has to be noticed.
             fs::rename(root / "readme.txt", root / "saves/readme.txt");
             makeHostSymbolicLink(root / "saves/readme.txt", root / "readme.txt");
         },
         {"Differs: readme.txt (a link stands there)"}},
        {"a file made read-only",
         [](const fs::path& root) { makeReadOnly(root / "readme.txt"); },
         {}},
        {"a file made read-only and changed",
         [](const fs::path& root) {
             // The content has to change first, since a read-only file may refuse the write. The
             // new text again keeps the length, 7 bytes.
             writeFile(root / "readme.txt", "read mE");
             makeReadOnly(root / "readme.txt");
         },
         {"Differs: readme.txt"}},
        {"the file a later modpak replaced holds the earlier version",
         [](const fs::path& root) { writeFile(root / "maps/city.map", "city, first version"); },
         {"Differs: maps/city.map"}},
        {"a file the player added, and one the file list removed, changed",
         [](const fs::path& root) {
             writeFile(root / "saves/slot2.sav", "another game");
             writeFile(root / "maps/old.map", "changed");
         },
         {}},
    };
    for (const DamageCase& test : cases) {
        SCOPED_TRACE(test.damage);
        // Made anew for each case, so that no damage carries over into the next.
        const Installation installation;
        test.make(installation.root);
        const CheckResult result = installation.check();
        EXPECT_EQ(findingLines(result), test.found);
        // A missing file still counts as checked: the total is the number of index entries
        // covered, not of files found.
        EXPECT_EQ(result.totals.files, releasedFiles.size());
        // Each finding falls under exactly one of the two counts. Removing the maps folder, for
        // instance, gives 3 missing and 0 differing for its 3 lines.
        EXPECT_EQ(result.totals.missing + result.totals.differing, test.found.size());
        EXPECT_EQ(readFile(installation.root / "saves/slot1.sav"), "the player's game");
    }
}

// A pipe would make a check that opened it wait for ever.
TEST(CheckInstallation, NeverOpensAPipeWhereAFileWas) {
    const Installation installation;
    fs::remove(installation.root / "readme.txt");
    if (!makePipe(installation.root / "readme.txt"))
        GTEST_SKIP() << "no named pipes in this file system";
    EXPECT_EQ(findingLines(installation.check()),
              std::vector<std::string>{
                  "Differs: readme.txt (neither a file nor a directory stands there)"});
}

TEST(CheckInstallation, ToldTotalsAndProgressCoverTheWholeIndex) {
    const Installation installation;
    fs::remove(installation.root / "readme.txt");
    writeFile(installation.root / "maps/dock.map", "a longer dock, of another size");
    // The callback may then be called from several threads at once; without the lock, adding to
    // told would be a data race.
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    const CheckResult result = checkInstallation(installation.root, installation.index, {1, 2},
                                                 [&](std::uint64_t done, std::uint64_t total) {
                                                     const std::lock_guard<std::mutex> lock(mutex);
                                                     told.emplace_back(done, total);
                                                 });
    // The index states 3145804 bytes in all. Without the 7 of readme.txt and the 4 of
    // maps/dock.map, 3145793 remain to be read.
    std::uint64_t stated = 0;
    std::uint64_t present = 0;
    for (const ReleasedFile& file : releasedFiles) {
        stated += file.bytes.size();
        if (file.path != "readme.txt" && file.path != "maps/dock.map")
            present += file.bytes.size();
    }
    // The missing file and the one of another size are not read.
    EXPECT_EQ(checkTotalsText(result.totals),
              "Checked 6 files, " + groupedThousands(present) + " bytes: 1 missing, 1 differing.");
    ASSERT_FALSE(told.empty());
    // Progress may stand still between two calls but must not go back.
    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_LE(told[i - 1].first, told[i].first);
    // Bytes that were not read still count as done here, unlike in the totals text above, so the
    // progress ends at the full stated size despite the damage.
    EXPECT_EQ(told.back(), std::make_pair(stated, stated));
}

TEST(CheckInstallation, CoversOnlyTheAppliedModPaks) {
    const Installation installation;
    // Both modpaks have a changed file, so a check of modpak 1 alone shows whether the other one
    // is left out.
    writeFile(installation.root / "maps/harbour.map", "changed");  // modpak 1
    writeFile(installation.root / "maps/city.map", "changed too"); // modpak 2
    EXPECT_EQ(findingLines(installation.check({1})),
              std::vector<std::string>{"Differs: maps/harbour.map"});
    // With no modpak applied there is nothing to check, which is a clean result with zero files
    // and not a failure.
    const CheckResult none = installation.check({});
    EXPECT_TRUE(none.findings.empty());
    EXPECT_EQ(none.totals.files, 0U);
}

TEST(CheckInstallation, AppliedModPaksAreThoseRecordedAsPublished) {
    const RemoteModList remote = {{1, "base.7z"}, {2, "maps.7z"}, {3, "patch.7z"}};
    const LocalModState local = {{1, "base.7z"}, {2, "old-maps.7z"}, {9, "gone.7z"}};
    // Number and name must both match. Modpak 2 is recorded under another name, 3 is not recorded
    // locally and 9 is no longer published, which leaves only 1.
    EXPECT_EQ(appliedModPakNumbers(local, remote), std::set<std::int32_t>{1});
    EXPECT_TRUE(appliedModPakNumbers({}, remote).empty());
}

// Stands for the installation root in a case's path, which each case makes anew.
const std::string rootMark = "<root>";

// Replaces the first mark only, which is enough because no case holds more than one. Text without
// the mark comes back unchanged.
std::string withRootAt(std::string text, const fs::path& root) {
    const std::size_t at = text.find(rootMark);
    return at == std::string::npos ? text : text.replace(at, rootMark.size(), root.string());
}

TEST(CheckInstallation, RefusesAnIndexNamingAPlaceOutsideBeforeReadingAnything) {
    struct Case {
        std::string path;
        std::string refusal; // empty: accepted
    };
    const std::string outside = "The check could not be made: Blocked content index entry "
                                "outside installation root: ";
    const std::string own = "The check could not be made: Blocked content index entry that "
                            "would replace one of the updater's own files: ";
    const std::string twice =
        "The check could not be made: Blocked content index entry listed twice: ";
    // A refusal repeats the path as the index spells it, not the place it resolves to; only a
    // control character is escaped. The last three cases show that a backslash or a leading ./
    // does not make a listed file a different one.
    const std::vector<Case> cases = {
        {"../outside.txt", outside + "../outside.txt"},
        {"maps/../../outside.txt", outside + "maps/../../outside.txt"},
        {"..\\outside.txt", outside + "..\\outside.txt"},
        {"maps/", outside + "maps/"},
        {".", outside + "."},
        {"zorvamodlocal.json", own + "zorvamodlocal.json"},
        {"zorvaupdater.next/maps.7z", own + "zorvaupdater.next/maps.7z"},
        {"maps/../zorvamodlocal.json", own + "maps/../zorvamodlocal.json"},
        {"a\x01z.txt", "The check could not be made: Blocked content index entry with a control "
                       "character in its name: a\\u0001z.txt"},
        {"maps/../inside.txt", ""},
        {"zorvaconfig.json", ""},
        // Through the links a player may keep: a folder on another disk, one to a folder of
        // the game, one back to the root. A folder not made yet is climbed out of as the
        // system climbs out of it once it is made.
        {"out/escaped.txt", outside + "out/escaped.txt"},
        {"nonexist/../out/escaped.txt", outside + "nonexist/../out/escaped.txt"},
        {"nonexist/../in/inside.txt", ""},
        {"nonexist/../self/zorvamodlocal.json", own + "nonexist/../self/zorvamodlocal.json"},
        {"nonexist/../self/inside.txt", ""},
        // The index's paths are relative, even one that names a place inside the root.
        {rootMark + "/inside.txt", outside + rootMark + "/inside.txt"},
        {"readme.txt", twice + "readme.txt"},
        {"maps\\dock.map", twice + "maps\\dock.map"},
        {"./empty.cfg", twice + "./empty.cfg"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        // Not const, unlike in the other tests, because the entry under test is added to its own
        // index.
        Installation installation;
        fs::create_directories(installation.temp / "outside");
        makeHostSymbolicLink(installation.temp / "outside", installation.root / "out");
        // A relative target is resolved from the folder holding the link, so in leads to root/maps
        // and self leads to root.
        makeHostSymbolicLink("maps", installation.root / "in");
        makeHostSymbolicLink(".", installation.root / "self");
        const std::string path = withRootAt(test.path, installation.root);
        // The entry belongs to modpak 1, which is among those checked. For an accepted path the
        // findings do not matter, only that nothing is thrown.
        installation.index.push_back({path, 1, 3, std::string(64, '0')});
        // Set by the first progress call. If it is still false after a refusal, the refusal came
        // before any progress was told.
        bool told = false;
        const std::string failure = failureText([&] {
            (void)checkInstallation(installation.root, installation.index, {1, 2},
                                    [&](std::uint64_t, std::uint64_t) { told = true; });
        });
        if (test.refusal.empty()) {
            EXPECT_EQ(failure, "(no failure)");
            continue;
        }
        EXPECT_EQ(failure, withRootAt(test.refusal, installation.root));
        EXPECT_FALSE(told);
    }
}

TEST(CheckInstallation, RefusesAnIndexThatReachesOutThroughALink) {
    const Installation installation;
    writeFile(installation.temp / "outside" / "secret.txt", "not the game's");
    makeHostSymbolicLink(installation.temp / "outside", installation.root / "linked");
    // A copy, because the installation is const here; the check takes the index separately from
    // the root.
    ContentIndex index = installation.index;
    // Size and hash are those of the file outside, so only the place it lies in can be the reason
    // for the refusal.
    index.push_back({"linked/secret.txt", 1, 14, sha256OfBytes("not the game's")});
    EXPECT_EQ(failureText([&] { (void)checkInstallation(installation.root, index, {1}); }),
              "The check could not be made: Blocked content index entry outside installation "
              "root: linked/secret.txt");
}

// Judged where the link leads: back at the root, the updater's own files are there.
TEST(CheckInstallation, RefusesAnIndexThatReachesTheUpdatersFilesThroughALink) {
    const Installation installation;
    makeHostSymbolicLink(installation.root, installation.root / "maps" / "back");
    ContentIndex index = installation.index;
    // Through the link this is the same file as readme.txt, also listed for modpak 2. It is
    // accepted and not refused as listed twice, so the duplicate rule does not follow links.
    index.push_back({"maps/back/readme.txt", 2, 7, sha256OfBytes("read me")});
    EXPECT_EQ(checkInstallation(installation.root, index, {2}).findings.size(), 0U);
    // The same link is now used to reach one of the updater's own files, and that entry alone
    // turns the accepted index into a refused one.
    index.push_back({"maps/back/zorvamodlocal.json", 1, 2, sha256OfBytes("[]")});
    EXPECT_EQ(failureText([&] { (void)checkInstallation(installation.root, index, {1}); }),
              "The check could not be made: Blocked content index entry that would replace one "
              "of the updater's own files: maps/back/zorvamodlocal.json");
}

TEST(CheckInstallation, ConfigurationTheUpdaterRewritesIsPassedOver) {
    // However the path reaches it: through a link back to the root too.
    for (const char* path : {"zorvaconfig.json", "self/zorvaconfig.json",
                             "nonexist/../self/zorvaconfig.json", "maps/back/zorvaconfig.json"}) {
        SCOPED_TRACE(path);
        const Installation installation;
        // Differs from the published text in the entry below, so the check would report it if it
        // compared this file.
        writeFile(installation.root / "zorvaconfig.json", "stamped by the updater");
        makeHostSymbolicLink(".", installation.root / "self");
        makeHostSymbolicLink(installation.root, installation.root / "maps" / "back");
        ContentIndex index = installation.index;
        index.push_back({path, 1, 9, sha256OfBytes("published")});
        const CheckResult result = checkInstallation(installation.root, index, {1, 2});
        EXPECT_TRUE(result.findings.empty());
        // Passed over means not counted either: the total stays at the six released files although
        // the index has seven entries.
        EXPECT_EQ(result.totals.files, releasedFiles.size());
    }
}

} // namespace
} // namespace zorva::test
