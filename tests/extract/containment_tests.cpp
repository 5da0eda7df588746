// Whether a path lands inside a root, judged on what is really on disk, and how an archive
// entry's hard link is placed (7-Zip archives carry none, so entries are built here).
#include "entry_placement.h"
#include "extract.h"
#include "test_support.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

// Builds a fresh tree for each test: a root with one real folder, a link leading out, a link
// staying in and a link to a file outside, plus a sibling whose name begins with the root's. The
// tests first put paths to landsInside, which judges the folder that would receive the target
// after links are followed. They then give hard link entries to EntryPlacement, which rewrites the
// entry's paths below the root or throws a Failure.
class ContainmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "sub");
        fs::create_directories(temp / "root2");
        fs::create_directories(temp / "outside");
        writeFile(temp / "outside/secret", "secret");
        fs::create_directory_symlink(temp / "outside", root / "out");
        // A relative target is taken from the link's own folder, so this leads to root/sub.
        fs::create_directory_symlink("sub", root / "in");
        fs::create_symlink(temp / "outside/secret", root / "secret-link");
    }

    TempDir temp;
    // Must stay below temp: members are initialised in the order they are declared, and this one
    // reads temp.
    fs::path root = temp / "root";
};

TEST_F(ContainmentTest, JudgesTheDirectoryThatReceivesTheTarget) {
    const struct {
        fs::path target;
        bool inside;
    } cases[] = {
        {root / "a.txt", true},
        {root / "sub/a.txt", true},
        {root / "sub/", true},
        {root / "missing/parts/a.txt", true},
        {root / "sub/../a.txt", true},
        {root / "in/a.txt", true},
        {"a.txt", true},
        {root, false},
        {root / "../a.txt", false},
        {root / "sub/../../a.txt", false},
        {temp / "root2/a.txt", false},
        {temp / "ROOT/a.txt", false},
        {"/etc/passwd", false},
        {root / "out/a.txt", false},
        {root / "out/../a.txt", false},
        // A folder not made yet is climbed out of into what stands beside it.
        {root / "missing/../in/a.txt", true},
        {root / "missing/../out/a.txt", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(landsInside(test.target, root), test.inside) << test.target;
}

TEST_F(ContainmentTest, RootFormsEndingWithASeparatorOrMissingStillCompare) {
    // A trailing slash adds an empty last part to a path, which a comparison part by part must not
    // hold against the target.
    EXPECT_TRUE(landsInside(root / "a.txt", root.string() + "/"));
    EXPECT_FALSE(landsInside(temp / "root2/a.txt", root.string() + "/"));
    EXPECT_TRUE(landsInside("/etc/passwd", "/"));
    EXPECT_TRUE(landsInside(temp / "new/a/b.txt", temp.path().string() + "/new/"));
    EXPECT_FALSE(landsInside(temp / "new2/b.txt", temp.path().string() + "/new/"));
}

TEST_F(ContainmentTest, CanonicalFormThatCannotBeComputedFails) {
    fs::create_symlink("loop", root / "loop");
    try {
        (void)landsInside(root / "loop/a.txt", root);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        // The path named is the receiving folder, not the file in it, since the folder is what
        // gets resolved.
        EXPECT_EQ(std::string(failure.what()),
                  "weakly_canonical: Too many levels of symbolic links: \"" +
                      (root / "loop").string() + "\"");
    }
}

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// The caller owns the entry; the deleter hands it back to libarchive, which allocated it.
std::unique_ptr<archive_entry, EntryDeleter> hardLinkEntry(const std::string& linked) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_hardlink(entry.get(), linked.c_str());
    return entry;
}

TEST_F(ContainmentTest, HardLinkTargetsAreJoinedAndKeptInside) {
    const auto entry = hardLinkEntry("sub\\target");
    EntryPlacement(root).place(entry.get(), "link");
    // Both names become full paths below the root, so neither depends on the working directory,
    // and the backslash counts as a separator.
    EXPECT_EQ(std::string(archive_entry_pathname(entry.get())), (root / "link").string());
    EXPECT_EQ(std::string(archive_entry_hardlink(entry.get())), (root / "sub/target").string());

    // The message shows a relative target joined to the root but not resolved, and an absolute one
    // as it stands. "secret-link" lies directly in the root, so judging its folder alone would let
    // it pass; the link itself has to be followed.
    const struct {
        std::string linked;
        std::string refusedAs;
    } refused[] = {
        {"/etc/passwd", "/etc/passwd"},
        {"../outside/secret", (root / "../outside/secret").string()},
        {"out/secret", (root / "out/secret").string()},
        {"secret-link", (root / "secret-link").string()},
    };
    // The entry's data would be written into the file it shares.
    for (const std::string linked : {"zorvamodlocal.json", "zorvaconfig.json"}) {
        const auto hostile = hardLinkEntry(linked);
        EXPECT_EQ(failureText([&] { EntryPlacement(root).place(hostile.get(), "link"); }),
                  "Blocked archive entry that would replace one of the updater's own files: " +
                      linked);
    }
    for (const auto& test : refused) {
        const auto hostile = hardLinkEntry(test.linked);
        try {
            EntryPlacement(root).place(hostile.get(), "link");
            ADD_FAILURE() << "linked to " << test.linked;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "Blocked archive entry outside destination: " + test.refusedAs);
        }
    }
}

} // namespace
} // namespace zorva::test
