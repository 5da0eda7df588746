// Names that only Windows reads as something other than a file below the root: another
// drive's current directory, another machine, the device namespace, devices that exist in
// every directory, and streams inside files. Each is refused like a climb out of the
// root, with nothing written beside it; names that Windows merely spells differently
// land inside.
#include "apply.h"
#include "entry_placement.h"
#include "extract.h"
#include "hostile_archives.h"
#include "test_archives.h"
#include "test_support.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

// Writes the items to the layout's archive path, extracts that archive into the layout's
// destination and returns the text of the failure, "(no failure)" when extraction succeeds. The
// layout stays with the caller, who inspects the same directories afterwards for what was left
// behind.
std::string extractionFailure(const Layout& layout, const std::vector<ArchiveItem>& items) {
    writeArchive(layout.archive, items);
    return failureText([&] { extractArchive(layout.archive, layout.destination); });
}

// The name as it is refused: joined to the destination by the library's path rules (a
// drive replaces the destination's; this library keeps the drive for a leading "\\").
struct RefusedName {
    std::string name;
    std::string refusedAs;
};

// The expected texts hold paths of one particular layout, so the table is built from a layout and
// fits no other. A name with a foreign drive is refused as it stands, "Q:x" as "Q:x", while "CON"
// is refused as its path in that layout.
std::vector<RefusedName> windowsOnlyEscapes(const Layout& l) {
    const std::string canary = l.canary.string();
    return {
        {canary, canary},
        {l.canary.generic_string(), l.canary.generic_string()},
        {l.drive() + "x", l.at("x")},
        {"Q:x", "Q:x"},
        {"\\\\server\\share\\x", l.joined("\\\\server\\share\\x")},
        {"//server/share/x", l.joined("//server/share/x")},
        {"\\\\?\\" + canary, l.joined("\\\\?\\" + canary)},
        {"\\\\.\\x", l.joined("\\\\.\\x")},
        {"CON", l.at("CON")},
        {"NUL", l.at("NUL")},
        {"aux.txt", l.at("aux.txt")},
        {"COM1", l.at("COM1")},
        {"sub\\lpt9.log", l.at("sub\\lpt9.log")},
        {"con .txt", l.at("con .txt")},
        {"notes.txt:hidden", l.at("notes.txt:hidden")},
        {"notes.txt::$DATA", l.at("notes.txt::$DATA")},
        {"...", l.at("...")},
        {"sub/.. /x", l.at("sub/.. /x")},
    };
}

TEST(WindowsNames, ArchiveEntriesThatReachBeyondFilesAreRefused) {
    // This temporary layout only supplies the number of rows, which is the same for any layout;
    // its paths are not used.
    const size_t count = windowsOnlyEscapes(Layout()).size();
    for (size_t index = 0; index < count; ++index) {
        const Layout layout;
        // Built again from this round's own layout, because the expected path must name the
        // directories the extraction really uses. A fresh layout also keeps files of one row from
        // affecting the next.
        const RefusedName test = windowsOnlyEscapes(layout)[index];
        SCOPED_TRACE(test.name);
        // The harmless entry stands first, so extraction has already begun when the bad name is
        // met.
        EXPECT_EQ(extractionFailure(layout, {fileItem("good", "g"), fileItem(test.name, "evil")}),
                  blocked(test.refusedAs));
        // The refusal stops at the bad entry and does not undo the earlier one: "good" stays, and
        // nothing of "evil" appears under any other name.
        EXPECT_EQ(treeOf(layout.destination), std::vector<std::string>{"good = g"});
        EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
    }
}

TEST(WindowsNames, LinkTargetsThatReachBeyondFilesAreRefused) {
    for (const std::string target :
         {"C:x", "\\\\server\\share\\x", "NUL", "sub\\aux.txt", "notes.txt:hidden", "..."}) {
        SCOPED_TRACE(target);
        const Layout layout;
        // A symbolic link's target is reported in its own spelling, unlike an entry's name, which
        // is reported joined to the destination.
        EXPECT_EQ(extractionFailure(layout, {linkItem("l", target)}), blocked(target));
        EXPECT_TRUE(fs::is_empty(layout.destination));
        EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
    }
}

struct EntryDeleter {
    // Memory from archive_entry_new belongs to libarchive and must go back through its own
    // function, so the unique_ptr needs this in place of its default delete.
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

TEST(WindowsNames, HardLinkTargetsThatReachBeyondFilesAreRefused) {
    const Layout layout;
    const RefusedName cases[] = {{"NUL", layout.at("NUL")},
                                 {"notes.txt:hidden", layout.at("notes.txt:hidden")},
                                 {"Q:x", "Q:x"},
                                 {"\\\\.\\x", layout.joined("\\\\.\\x")}};
    for (const RefusedName& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), test.name.c_str());
        // The entry is built in memory and placed directly, with no archive written. Its own name,
        // "link", is harmless, so the refusal can only be about the hard link's target, which here
        // is reported joined to the destination.
        EXPECT_EQ(
            failureText([&] { EntryPlacement(layout.destination).place(entry.get(), "link"); }),
            blocked(test.refusedAs));
    }
}

// Names that merely resemble a device are ordinary files.
TEST(WindowsNames, NearDeviceNamesLandInside) {
    const Layout layout;
    EXPECT_EQ(extractionFailure(layout, {fileItem("CONSOLE.txt", "c"), fileItem("com10", "10"),
                                         fileItem("nul_file", "n")}),
              "(no failure)");
    EXPECT_EQ(treeOf(layout.destination),
              (std::vector<std::string>{"CONSOLE.txt = c", "com10 = 10", "nul_file = n"}));
    EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
}

// Keeps the failure a modpak loop reports.
class LastFailure : public RunReports {
public:
    void reportProgress(const ProgressStep&) override {}
    // A run that succeeds leaves a text starting with "success: ", so the comparison below shows
    // what happened instead of an empty string.
    void reportSuccess(const std::string& text) override { failure = "success: " + text; }
    void reportFailure(const Failure& reported) override { failure = reported.what(); }
    std::string failure;
};

TEST(WindowsNames, ModPakNamesThatReachBeyondFilesAreRefusedBeforeTheyAreFetched) {
    for (const std::string name :
         {"C:evil.pak", "\\\\server\\share\\evil.pak", "NUL", "aux.7z", "evil.pak:stream"}) {
        SCOPED_TRACE(name);
        const TempDir root;
        int fetched = 0;
        // The fetch callback writes nothing and only counts, so a count of zero proves that the
        // name was judged before any fetching.
        const UpdateTarget target{
            root.path(), "base/",
            [&](const std::string&, const fs::path&, const FetchRules&) { ++fetched; }};
        UpdatePlan plan;
        plan.remoteMods = {{4, name}};
        LastFailure reports;
        applyModPaks(plan, target, reports);
        EXPECT_EQ(reports.failure, "Blocked modpak outside installation root: " + name);
        EXPECT_EQ(fetched, 0);
    }
}

TEST(WindowsNames, FileListNamesThatReachBeyondFilesRemoveNothing) {
    const Layout layout;
    // Both files are within reach of a careless reading: the drive followed by "x" joins to the
    // destination's own x, and the stream names carry notes.txt before their colon.
    writeFile(layout.destination / "x", "x");
    writeFile(layout.destination / "notes.txt", "notes");
    UpdatePlan plan;
    for (const std::string& name : std::vector<std::string>{
             layout.drive() + "x", "notes.txt:hidden", "notes.txt::$DATA", "NUL",
             "\\\\?\\" + layout.canary.string(), "\\\\.\\" + layout.canary.string(), "..."})
        plan.fileEntries.push_back({1, name, false});
    // Called without failureText, so an exception would fail the test: names like these are passed
    // over, not reported, and one bad name does not end the removal run.
    removeModPakFiles(plan, layout.destination, 1);
    EXPECT_EQ(treeOf(layout.destination), (std::vector<std::string>{"notes.txt = notes", "x = x"}));
    EXPECT_EQ(layout.beside(), std::vector<std::string>{"canary.txt = canary"});
}

} // namespace
} // namespace zorva::test
