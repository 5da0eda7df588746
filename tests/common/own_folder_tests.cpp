// The updater's own folder and the fresh names in it: what stood at a name goes without being
// followed, and a link is never written through.
#include "links.h"
#include "own_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorva::test {
namespace {

struct Layout {
    TempDir temp;
    fs::path place = temp / "own";
    fs::path canary = temp / "outside" / "canary.txt";

    Layout() { writeFile(canary, "canary"); }
    ~Layout() { removeHostTree(temp.path()); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
};

struct Standing {
    const char* what;
    std::function<void(const Layout&)> make;
    bool isLink;
    bool isOwnFolder; // the running user's, as an earlier run leaves it
};

const Standing standing[] = {
    {"nothing", [](const Layout&) {}, false, false},
    {"a file", [](const Layout& at) { writeFile(at.place, "stale"); }, false, false},
    {"a folder of the user's with content",
     [](const Layout& at) { writeFile(at.place / "a" / "b", "b"); }, false, true},
    {"a link to a file outside",
     [](const Layout& at) { makeHostSymbolicLink(at.canary, at.place); }, true, false},
    {"a link to a folder outside",
     [](const Layout& at) { makeHostSymbolicLink(at.canary.parent_path(), at.place); }, true,
     false},
};

// Where links are kept, a name a link holds cannot be had.
bool canBeHad(const Standing& row) { return !row.isLink || !keepsLinksLeadingOutside(); }

// An earlier run's folder is kept with what waits in it; anything else goes.
TEST(OwnFolder, IsKeptOrMadeWhereAnythingElseStoodNeverFollowingIt) {
    for (const Standing& row : standing) {
        SCOPED_TRACE(row.what);
        const Layout at;
        row.make(at);
        EXPECT_EQ(makeOwnFolder(at.place), canBeHad(row));
        EXPECT_EQ(isOwnFolder(at.place), canBeHad(row));
        if (canBeHad(row)) {
            EXPECT_EQ(fs::is_empty(at.place), !row.isOwnFolder);
        }
        EXPECT_EQ(readFile(at.canary), "canary");
    }
}

TEST(FreshNames, ReplaceWhatStoodThereWithoutWritingThroughIt) {
    for (const Standing& row : standing) {
        SCOPED_TRACE(row.what);
        const Layout at;
        row.make(at);
        FileOwner file = createFreshFile(at.place);
        EXPECT_EQ(static_cast<bool>(file), canBeHad(row));
        if (file) {
            ASSERT_GE(std::fputs("fresh", file.get()), 0);
            ASSERT_TRUE(closeFile(std::move(file)));
            EXPECT_EQ(readFile(at.place), "fresh");
            EXPECT_FALSE(isLink(at.place));
        }
        EXPECT_EQ(readFile(at.canary), "canary");
        removeHostTree(at.place);
        row.make(at);
        EXPECT_EQ(makeFreshFolder(at.place), canBeHad(row));
        if (canBeHad(row)) {
            EXPECT_TRUE(fs::is_empty(at.place));
        }
        EXPECT_EQ(readFile(at.canary), "canary");
    }
}

} // namespace
} // namespace zorva::test
