// Hostile archives: whatever the names and links say, nothing is written beside the
// destination, and the canary that lives there keeps its bytes. Each refusal has a
// harmless twin that extracts.
#include "extract.h"
#include "hostile_archives.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorva::test {
namespace {

// Runs one table row at a time through a full extraction: a fresh Layout is prepared, the row's
// items are packed into its archive, and the result is judged against the row. A row with a
// failure function must be refused with exactly that text; a row without one must finish with an
// empty message and leave the listed tree. Either way the canary must be the sole thing beside the
// destination, and the destination must keep its mode. The tests after the tables build their own
// Layout where they need to look at permissions, the failure's kind or an unusual destination
// path.
void runCase(const Case& test) {
    SCOPED_TRACE(test.what);
    Layout layout;
    if (test.prepare)
        test.prepare(layout);
    // The items are built from the layout because some names and expected messages contain its
    // absolute paths. This comes after prepare, so a row can plant links or files that the
    // extraction then meets.
    writeArchive(layout.archive, test.items(layout));
    // Taken after prepare and before extraction, so the comparison at the end sees changes made by
    // the extraction alone.
    const fs::perms destinationMode = fs::status(layout.destination).permissions();
    // Stays empty when nothing is thrown, which is what a row without a failure function expects.
    // An exception of another type is not caught here and fails the test through the framework.
    std::string message;
    try {
        extractArchive(layout.archive, layout.destination);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(message, test.failure ? test.failure(layout) : std::string());
    // The tree is compared for successful rows alone; a refusal does not undo entries written
    // before it.
    if (!test.failure) {
        EXPECT_EQ(treeOf(layout.destination), test.extracted);
    }
    EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
    EXPECT_EQ(fs::status(layout.destination).permissions(), destinationMode)
        << "the destination itself keeps its mode";
}

using Items = std::vector<ArchiveItem>;

TEST(ExtractHostileTest, NamesThatClimbOutOrNameOutsidePathsAreRefused) {
    // The checks in runCase do not abort, so one failing row still lets the remaining rows run,
    // each in its own Layout.
    for (const Case& test : climbingNames())
        runCase(test);
}

TEST(ExtractHostileTest, LinksThatLeadOutsideAreRefused) {
    for (const Case& test : linksLeadingOutside())
        runCase(test);
}

TEST(ExtractHostileTest, EntriesForTheRootItselfOrTheUpdatersFilesOrNotPlainAreRefused) {
    for (const Case& test : rootOwnFilesOrNotPlain())
        runCase(test);
}

TEST(ExtractHostileTest, HarmlessTwinsOfTheUpdatersFilesExtract) {
    // The null failure makes success mandatory, and the empty prepare means no configuration
    // stands there beforehand. The directory entry "sub/." names sub itself, so it adds no line of
    // its own to the expected tree.
    const Case twin = {
        "a new configuration, the record's name below the root, names that only start alike",
        [](const Layout&) {
            return Items{fileItem("zorvaconfig.json", "{}"),
                         fileItem("sub/zorvamodlocal.json", "[]"),
                         fileItem("zorvamodlocal.json.bak", "b"), directoryItem("sub/.")};
        },
        nullptr,
        [](const Layout&) {},
        {"sub <dir>", "sub/zorvamodlocal.json = []", "zorvaconfig.json = {}",
         "zorvamodlocal.json.bak = b"}};
    runCase(twin);
}

// Run as root, the writer would restore a set-user-ID bit on a file it makes root's own.
TEST(ExtractHostileTest, SetIdBitsAreDropped) {
    Layout layout;
    // The leading octal digit holds the special bits: 4 is set-user-ID and 2 is set-group-ID. Two
    // files and a directory are covered, since a directory can carry the bit as well.
    writeArchive(layout.archive, {withPermissions(fileItem("suid", "s"), 04755),
                                  withPermissions(fileItem("sgid", "g"), 02750),
                                  withPermissions(directoryItem("shared/"), 02775)});
    extractArchive(layout.archive, layout.destination);
    // The nine ordinary permission bits must survive while the special ones go: 04755 becomes
    // 0755. The directory's 0775 keeps its group write bit, which a umask of 022 would clear if
    // the mode were merely requested at creation.
    EXPECT_EQ(fs::status(layout.destination / "suid").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(layout.destination / "sgid").permissions(), static_cast<fs::perms>(0750));
    EXPECT_EQ(fs::status(layout.destination / "shared").permissions(),
              static_cast<fs::perms>(0775));
}

// A link may be harmless when it is made and point outside after a later entry; whatever is
// written afterwards at or through it must still not leave the destination.
TEST(ExtractHostileTest, LinksThatTurnHostileLaterDoNotCarryWritesOutside) {
    // In the first row the link to the canary exists before extraction, so opening "l" for writing
    // would follow it and overwrite the canary. The expected "l = evil" shows that the link itself
    // was replaced by a plain file.
    const Case cases[] = {
        {"file replacing a link that leads outside",
         [](const Layout&) { return Items{fileItem("l", "evil")}; },
         nullptr,
         [](const Layout& l) { fs::create_symlink(l.canary, l.destination / "l"); },
         {"l = evil"}},
        {"file replacing a link turned outward by a later link",
         [](const Layout&) {
             // While "d" is missing, d/../canary.txt reads as canary.txt inside the destination.
             // Once "d" points to ".", the system resolves d/.. to the destination's parent, and
             // "l" leads to the real canary.
             return Items{linkItem("l", "d/../canary.txt"), linkItem("d", "."),
                          fileItem("l", "evil")};
         },
         nullptr,
         [](const Layout&) {},
         {"d -> .", "l = evil"}},
        // The link l has "a" judged while nothing stands there; "a" then becomes a link.
        {"entry through a name judged before a link made there turned outward",
         [](const Layout&) {
             // With "d" pointing to ".", "a" resolves to the destination's parent and a/canary.txt
             // is the canary itself. An answer remembered from when "a" did not exist would let
             // this write through.
             return Items{linkItem("l", "a/x"), linkItem("a", "d/.."), linkItem("d", "."),
                          fileItem("a/canary.txt", "evil")};
         },
         [](const Layout& l) { return blocked(l.at("a/canary.txt")); }},
        {"the record through a name judged before a link to the destination was made there",
         [](const Layout&) {
             // Here "a" is the destination itself, so a/zorvamodlocal.json is the same file as
             // zorvamodlocal.json at the root. Comparing the entry's spelling alone would miss
             // that.
             return Items{linkItem("l", "a/x"), linkItem("a", "."),
                          fileItem("a/zorvamodlocal.json", "[]")};
         },
         [](const Layout&) {
             return std::string("Blocked archive entry that would replace one of the updater's "
                                "own files: a/zorvamodlocal.json");
         }},
        {"entry through a name judged before a link that stays inside was made there",
         [](const Layout&) {
             // The counterpart that must succeed: "a" leads to sub, so a/x lands as sub/x. A
             // changed meaning of "a" is no reason to refuse as long as it stays inside.
             return Items{fileItem("sub/y", "y"), linkItem("l", "a/x"), linkItem("a", "sub"),
                          fileItem("a/x", "x")};
         },
         nullptr,
         [](const Layout&) {},
         {"a -> sub", "l -> a/x", "sub <dir>", "sub/x = x", "sub/y = y"}},
    };
    for (const Case& test : cases)
        runCase(test);
}

TEST(ExtractHostileTest, LinkTurnedOutwardByALaterLinkIsRemovedAndRefused) {
    Layout layout;
    writeArchive(layout.archive,
                 {linkItem("l", "d/../canary.txt"), linkItem("d", "."), fileItem("kept.txt", "k")});
    // The failure object itself is needed here, because its kind is checked as well as its text.
    const Failure refused =
        caughtFailure([&] { (void)extractArchive(layout.archive, layout.destination); });
    EXPECT_EQ(refused.what(), blocked("d/../canary.txt"));
    EXPECT_EQ(refused.kind(), FailureKind::damagedRelease);
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout.destination / "l")));
    EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
}

TEST(ExtractHostileTest, DestinationWithADotDotComponentMakesTheWriterRefuseEveryEntry) {
    Layout layout;
    writeArchive(layout.archive, {fileItem("x", "x")});
    // Joining paths does not normalise them, so the ".." reaches the writer as part of every
    // entry's full path.
    const fs::path climbing = layout.destination / "../root";
    try {
        extractArchive(layout.archive, climbing);
        // Reached only if extraction returns normally; without it a missing refusal would skip the
        // message check unnoticed.
        ADD_FAILURE() << "extracted through " << climbing;
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Unable to write archive entry: Path contains '..'");
    }
    EXPECT_TRUE(fs::is_empty(layout.destination));
}

TEST(ExtractHostileTest, HarmlessTwinsOfTheRefusedEntriesExtract) {
    Layout layout;
    fs::create_directories(layout.destination / "real");
    // The target is relative to the link's own directory, so "in" leads to the real folder next to
    // it and in/x must arrive as real/x.
    fs::create_directory_symlink("real", layout.destination / "in");
    // Link targets count from the folder holding the link: a/b/c with ../../sub/x climbs from a/b
    // to the destination and then enters sub. Likewise sub/top with ".." reaches the destination
    // itself, the highest point still inside.
    writeArchive(layout.archive,
                 {fileItem("x", "plain"), fileItem("a\\x", "backslashes separate"),
                  fileItem("sub/x", "nested"), fileItem(layout.at("absolute"), "absolute inside"),
                  fileItem("in/x", "through a link that stays inside"), linkItem("sub/up", "../x"),
                  linkItem("sub/top", ".."), linkItem("a/b/c", "../../sub/x")});
    extractArchive(layout.archive, layout.destination);
    EXPECT_EQ(treeOf(layout.destination),
              (std::vector<std::string>{
                  "a <dir>", "a/b <dir>", "a/b/c -> ../../sub/x", "a/x = backslashes separate",
                  "absolute = absolute inside", "in -> real", "real <dir>",
                  "real/x = through a link that stays inside", "sub <dir>", "sub/top -> ..",
                  "sub/up -> ../x", "sub/x = nested", "x = plain"}));
    EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
}

} // namespace
} // namespace zorva::test
