// Hostile archives: whatever the names and links say, nothing is written beside the
// destination, and the canary that lives there keeps its bytes. Each refusal has a
// harmless twin that extracts.
#include "apply.h"
#include "extract_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorva::test {
namespace {

// temp/parent/{canary.txt, root/}; the archive lies outside parent.
struct Layout {
    // Members are initialised in the order they are declared, and each path below is built from
    // one above it, so temp has to stay first and parent before destination and canary.
    TempDir temp;
    fs::path parent = temp / "parent";
    fs::path destination = parent / "root";
    fs::path canary = parent / "canary.txt";
    fs::path archive = temp / "modpak.7z";

    // The archive itself is not written here: its entries can need paths of this layout, so the
    // caller writes it once the layout exists.
    Layout() {
        writeFile(canary, "canary");
        fs::create_directories(destination);
    }
    // Joins without normalising, so at("../x") keeps its ".." and ends in "root/../x". The
    // expected messages are compared with that exact text.
    std::string at(const std::string& relative) const { return (destination / relative).string(); }
};

// Rows fill the members by position and may leave off the last ones, so their order here matters
// to the tables below.
struct Case {
    const char* what;
    // A function rather than a list, because absolute names depend on a temporary directory that
    // is known only once the layout has been made.
    std::function<std::vector<ArchiveItem>(const Layout&)> items;
    std::function<std::string(const Layout&)> failure;  // empty: extraction succeeds
    // Called without a test for null. A row that has to step over it to reach extracted therefore
    // passes a lambda that does nothing, since calling an empty std::function throws.
    std::function<void(const Layout&)> prepare = [](const Layout&) {};
    // Compared only when failure is empty, and as a whole list, so the entries have to stand in
    // the order in which treeOf gives them.
    std::vector<std::string> extracted = {};  // the destination's tree after a success
};

// For an ordinary entry the text after the colon is the joined path below the destination; for a
// link it is the target as the archive spells it.
std::string blocked(const std::string& where) { return "Blocked archive entry outside destination: " + where; }

std::vector<std::string> besideDestination(const Layout& layout) {
    std::vector<std::string> beside;
    // rfind with position 0 can match only at the start, so it serves as a prefix test. The slash
    // in "root/" matters: an entry such as "root2/x" is kept as lying beside the destination.
    for (const std::string& entry : treeOf(layout.parent))
        if (entry != "root <dir>" && entry.rfind("root/", 0) != 0)
            beside.push_back(entry);
    return beside;
}

// Makes a fresh layout for the row, so no row sees what another left on the disk. What prepare
// puts in the destination is there before the extraction starts.
void runCase(const Case& test) {
    SCOPED_TRACE(test.what);
    Layout layout;
    test.prepare(layout);
    writeArchive(layout.archive, test.items(layout));
    // Read after prepare and before the extraction, so that a difference found at the end comes
    // from the extraction alone.
    const fs::perms destinationMode = fs::status(layout.destination).permissions();
    // Stays empty when nothing is thrown, which lets one comparison cover success and refusal. An
    // exception of a type other than Failure leaves this function and ends the test before its
    // remaining rows.
    std::string message;
    try {
        extractArchive(layout.archive, layout.destination);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(message, test.failure ? test.failure(layout) : std::string());
    // After a refusal the tree is not compared, since entries that came before the refused one may
    // have been written.
    if (!test.failure) {
        EXPECT_EQ(treeOf(layout.destination), test.extracted);
    }
    // Checked after success and refusal alike. Equality with this one-element list catches both a
    // new file beside the destination and a canary whose bytes have changed.
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
    EXPECT_EQ(fs::status(layout.destination).permissions(), destinationMode)
        << "the destination itself keeps its mode";
}

using Items = std::vector<ArchiveItem>;
using Kind = ArchiveItem::Kind;

std::string refused(const std::string& why, const std::string& name) {
    return "Blocked archive entry " + why + ": " + name;
}
// These four fill the middle of the message: refused(itself, "./") gives "Blocked archive entry
// that would change the destination itself: ./".
const std::string itself = "that would change the destination itself";
const std::string notPlain = "that is not a file, directory or link";
const std::string own = "that would replace one of the updater's own files";
const std::string control = "with a control character in its name";

TEST(ExtractHostileTest, NamesThatClimbOutOrNameOutsidePathsAreRefused) {
    // A backslash counts as a separator, so "..\\x" is reported as "../x". "sub/../x" comes out at
    // x inside the destination, so the refusal there is the writer's own and has another wording.
    // The sibling row has a path that begins with the destination's text, "root2/x" against
    // "root", which a bare comparison of prefixes would let through.
    const Case cases[] = {
        {"../x", [](const Layout&) { return Items{fileItem("../x", "evil")}; },
         [](const Layout& l) { return blocked(l.at("../x")); }},
        {"..\\x", [](const Layout&) { return Items{fileItem("..\\x", "evil")}; },
         [](const Layout& l) { return blocked(l.at("../x")); }},
        {"..\\canary.txt after a good entry",
         [](const Layout&) { return Items{fileItem("good", "g"), fileItem("..\\canary.txt", "evil")}; },
         [](const Layout& l) { return blocked(l.at("../canary.txt")); }},
        {"sub/../x passes the check and the writer refuses it",
         [](const Layout&) { return Items{fileItem("sub/../x", "evil")}; },
         [](const Layout&) { return std::string("Unable to write archive entry: Path contains '..'"); }},
        {"absolute name outside",
         [](const Layout& l) { return Items{fileItem(l.canary.string(), "evil")}; },
         [](const Layout& l) { return blocked(l.canary.string()); }},
        {"sibling whose name starts with the destination's",
         [](const Layout& l) { return Items{fileItem(l.destination.string() + "2/x", "evil")}; },
         [](const Layout& l) { return blocked(l.destination.string() + "2/x"); }},
    };
    for (const Case& test : cases)
        runCase(test);
}

TEST(ExtractHostileTest, LinksThatLeadOutsideAreRefused) {
    // A link's target counts from the directory the link lies in: from a/b, "../../../etc" climbs
    // past a and the root and ends at parent/etc. When the link comes from the archive, the link
    // is what gets refused, so the message shows ".." and not the file beneath it. An absolute
    // target is refused even where it points inside.
    const Case cases[] = {
        {"entry beneath a link on disk that leads outside",
         [](const Layout&) { return Items{fileItem("out/canary.txt", "evil")}; },
         [](const Layout& l) { return blocked(l.at("out/canary.txt")); },
         [](const Layout& l) { fs::create_directory_symlink(l.parent, l.destination / "out"); }},
        {"entry beneath a link from the same archive that leads outside",
         [](const Layout&) { return Items{linkItem("out", ".."), fileItem("out/canary.txt", "evil")}; },
         [](const Layout&) { return blocked(".."); }},
        {"link with an absolute target",
         [](const Layout& l) { return Items{linkItem("abs", l.canary.string())}; },
         [](const Layout& l) { return blocked(l.canary.string()); }},
        {"link with an absolute target inside the destination",
         [](const Layout& l) { return Items{fileItem("f", "f"), linkItem("abs", l.at("f"))}; },
         [](const Layout& l) { return blocked(l.at("f")); }},
        {"link climbing out from its own directory",
         [](const Layout&) { return Items{linkItem("a/b/etc", "../../../etc")}; },
         [](const Layout&) { return blocked("../../../etc"); }},
        {"link named . that would replace the destination",
         [](const Layout&) { return Items{linkItem(".", "canary.txt")}; },
         [](const Layout&) { return blocked("canary.txt"); }},
    };
    for (const Case& test : cases)
        runCase(test);
}

// The destination is an installation root: an archive may fill it, but never change the
// root's own mode, never make anything but files, directories and links, and never write
// the files the updater keeps for itself there.
TEST(ExtractHostileTest, EntriesForTheRootItselfOrTheUpdatersFilesOrNotPlainAreRefused) {
    // For rows with a single entry that does not need the layout. The item is captured by value
    // because the returned function runs after this call has ended.
    const auto one = [](ArchiveItem item) { return [item](const Layout&) { return Items{item}; }; };
    const auto says = [](const std::string& why, const std::string& name) {
        return [why, name](const Layout&) { return refused(why, name); };
    };
    const Case cases[] = {
        // The writer stores a directory's name with a final separator.
        {". read-only", one(withPermissions(directoryItem("."), 0555)), says(itself, "./")},
        {"sub/.. private", one(withPermissions(directoryItem("sub/.."), 0700)), says(itself, "sub/../")},
        {"directory through a link to the destination",
         [](const Layout&) { return Items{linkItem("up", "."), withPermissions(directoryItem("up/"), 0700)}; },
         says(itself, "up/")},
        {"pipe", one(specialItem("fifo", Kind::Fifo)), says(notPlain, "fifo")},
        {"socket", one(specialItem("socket", Kind::Socket)), says(notPlain, "socket")},
        {"character device", one(specialItem("tty", Kind::CharacterDevice)), says(notPlain, "tty")},
        {"pipe at the record", one(specialItem("zorvamodlocal.json", Kind::Fifo)),
         says(notPlain, "zorvamodlocal.json")},
        {"the record", one(fileItem("zorvamodlocal.json", "[]")), says(own, "zorvamodlocal.json")},
        {"a fetched manifest in capitals", one(fileItem("ZORVAFILE.JSON", "[]")),
         says(own, "ZORVAFILE.JSON")},
        {"the lock", one(fileItem("zorvaupdater.lock", "")), says(own, "zorvaupdater.lock")},
        {"directory at the configuration's temporary", one(directoryItem("zorvaconfig.json.tmp/")),
         says(own, "zorvaconfig.json.tmp/")},
        {"file below the record's temporary", one(fileItem("zorvamodlocal.json.tmp/x", "x")),
         says(own, "zorvamodlocal.json.tmp/x")},
        {"directory at the configuration", one(directoryItem("zorvaconfig.json/")),
         says(own, "zorvaconfig.json/")},
        {"link at the configuration", one(linkItem("zorvaconfig.json", "other.json")),
         says(own, "zorvaconfig.json")},
        {"the record through a link to the destination",
         [](const Layout&) { return Items{linkItem("in", "."), fileItem("in/zorvamodlocal.json", "[]")}; },
         says(own, "in/zorvamodlocal.json")},
        {"line feed in a name", one(fileItem("bad\nname", "x")), says(control, "bad\\u000aname")},
        {"tab in a link's target", one(linkItem("l", "a\tb")), says(control, "a\\u0009b")},
    };
    for (const Case& test : cases)
        runCase(test);
}

TEST(ExtractHostileTest, HarmlessTwinsOfTheUpdatersFilesExtract) {
    const Case twin = {
        "a new configuration, the record's name below the root, names that only start alike",
        [](const Layout&) {
            // A plain file may take the configuration's name, though a directory or a link there
            // is refused. "sub/." names sub and not the destination, so it passes where "." and
            // "sub/.." do not.
            return Items{fileItem("zorvaconfig.json", "{}"), fileItem("sub/zorvamodlocal.json", "[]"),
                         fileItem("zorvamodlocal.json.bak", "b"), directoryItem("sub/.")};
        },
        nullptr, [](const Layout&) {},
        {"sub <dir>", "sub/zorvamodlocal.json = []", "zorvaconfig.json = {}",
         "zorvamodlocal.json.bak = b"}};
    runCase(twin);
}

// Run as root, the writer would restore a set-user-ID bit on a file it makes root's own.
TEST(ExtractHostileTest, SetIdBitsAreDropped) {
    Layout layout;
    // Three different modes show that only the leading octal digit goes: 04755 becomes 0755, 02750
    // becomes 0750 and 02775 becomes 0775, with the ordinary bits unchanged.
    writeArchive(layout.archive, {withPermissions(fileItem("suid", "s"), 04755),
                                  withPermissions(fileItem("sgid", "g"), 02750),
                                  withPermissions(directoryItem("shared/"), 02775)});
    extractArchive(layout.archive, layout.destination);
    EXPECT_EQ(fs::status(layout.destination / "suid").permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(layout.destination / "sgid").permissions(), static_cast<fs::perms>(0750));
    EXPECT_EQ(fs::status(layout.destination / "shared").permissions(), static_cast<fs::perms>(0775));
}

// A link may be harmless when it is made and point outside after a later entry; whatever is
// written afterwards at or through it must still not leave the destination.
TEST(ExtractHostileTest, LinksThatTurnHostileLaterDoNotCarryWritesOutside) {
    // The null failure makes runCase expect success. The file has to replace the link at l;
    // written through it, "evil" would land in the canary and the check beside the destination
    // would fail.
    const Case cases[] = {
        {"file replacing a link that leads outside",
         [](const Layout&) { return Items{fileItem("l", "evil")}; }, nullptr,
         [](const Layout& l) { fs::create_symlink(l.canary, l.destination / "l"); },
         {"l = evil"}},
        {"file replacing a link turned outward by a later link",
         [](const Layout&) {
             // While d does not exist, "d/../canary.txt" reads as canary.txt inside the root. Once
             // d points to ".", the step ".." leaves from the root itself, so the same link leads
             // to parent/canary.txt.
             return Items{linkItem("l", "d/../canary.txt"), linkItem("d", "."), fileItem("l", "evil")};
         },
         nullptr, [](const Layout&) {}, {"d -> .", "l = evil"}},
    };
    for (const Case& test : cases)
        runCase(test);
}

// Uses the same two links as the row above, but no later entry replaces l, so it still leads
// outside at the end. This is written out without runCase, which does not look into the
// destination after a refusal.
TEST(ExtractHostileTest, LinkTurnedOutwardByALaterLinkIsRemovedAndRefused) {
    Layout layout;
    writeArchive(layout.archive, {linkItem("l", "d/../canary.txt"), linkItem("d", "."),
                                  fileItem("kept.txt", "k")});
    EXPECT_EQ(failureText([&] { extractArchive(layout.archive, layout.destination); }),
              blocked("d/../canary.txt"));
    // symlink_status looks at the link itself; following it would report a link with a missing
    // target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout.destination / "l")));
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
}

TEST(ExtractHostileTest, DestinationWithADotDotComponentMakesTheWriterRefuseEveryEntry) {
    Layout layout;
    writeArchive(layout.archive, {fileItem("x", "x")});
    // This still names the same directory, as parent/root/../root, but the ".." stays in the path
    // handed to the writer, which refuses it even for the plain entry x.
    const fs::path climbing = layout.destination / "../root";
    try {
        extractArchive(layout.archive, climbing);
        ADD_FAILURE() << "extracted through " << climbing;
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Unable to write archive entry: Path contains '..'");
    }
    // Looks through the plain path to confirm that the refused entry left nothing behind.
    EXPECT_TRUE(fs::is_empty(layout.destination));
}

TEST(ExtractHostileTest, HarmlessTwinsOfTheRefusedEntriesExtract) {
    Layout layout;
    fs::create_directories(layout.destination / "real");
    // The target "real" is relative to the directory that holds the link, so in leads to the
    // destination's own real.
    fs::create_directory_symlink("real", layout.destination / "in");
    // "sub/top" leads to the destination itself, which a link may do although it may not go above
    // it. From a/b, "../../sub/x" climbs two levels to the root and comes down to sub/x.
    writeArchive(layout.archive,
                 {fileItem("x", "plain"), fileItem("a\\x", "backslashes separate"),
                  fileItem("sub/x", "nested"), fileItem(layout.at("absolute"), "absolute inside"),
                  fileItem("in/x", "through a link that stays inside"), linkItem("sub/up", "../x"),
                  linkItem("sub/top", ".."), linkItem("a/b/c", "../../sub/x")});
    extractArchive(layout.archive, layout.destination);
    // The entry in/x appears as real/x, because it was written through the link, and in is still a
    // link afterwards. Links are listed with the targets the archive gave them.
    EXPECT_EQ(treeOf(layout.destination),
              (std::vector<std::string>{"a <dir>", "a/b <dir>", "a/b/c -> ../../sub/x", "a/x = backslashes separate",
                                        "absolute = absolute inside", "in -> real", "real <dir>",
                                        "real/x = through a link that stays inside", "sub <dir>",
                                        "sub/top -> ..", "sub/up -> ../x", "sub/x = nested", "x = plain"}));
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
}

} // namespace
} // namespace zorva::test
