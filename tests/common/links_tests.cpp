// Links as the host system makes them: told from files and folders, followed when a path is
// resolved, and never followed when a tree is removed.
#include "links.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// temp/{root/{file.txt, folder/}, outside/{canary.txt, inner/}}
struct LinkLayout {
    TempDir temp;
    fs::path root = temp / "root";
    fs::path outside = temp / "outside";

    LinkLayout() {
        writeFile(root / "file.txt", "file");
        fs::create_directories(root / "folder");
        writeFile(outside / "canary.txt", "canary");
        fs::create_directories(outside / "inner");
    }
    ~LinkLayout() { removeHostTree(temp.path()); }
    LinkLayout(const LinkLayout&) = delete;
    LinkLayout& operator=(const LinkLayout&) = delete;
};

struct LinkCase {
    const char* name;              // below the root
    const char* leadsTo;           // a link's target below temp; null: no link
    std::string resolvesBelowTemp; // where root/<name>/x resolves, below temp
};

TEST(Links, AreToldApartAndFollowedWhereThePathIsResolved) {
    const LinkCase cases[] = {
        {"file.txt", nullptr, "root/file.txt/x"},
        {"folder", nullptr, "root/folder/x"},
        {"missing", nullptr, "root/missing/x"},
        {"toOutside", "outside", "outside/x"},
        {"toInner", "outside/inner", "outside/inner/x"},
        {"toCanary", "outside/canary.txt", "outside/canary.txt/x"},
        {"toFolder", "root/folder", "root/folder/x"},
    };
    for (const LinkCase& test : cases) {
        SCOPED_TRACE(test.name);
        const LinkLayout layout;
        const fs::path path = layout.root / test.name;
        if (test.leadsTo != nullptr)
            makeHostSymbolicLink(layout.temp / test.leadsTo, path);
        EXPECT_EQ(isLink(path), test.leadsTo != nullptr);
        EXPECT_EQ(resolvedPath(path / "x"), resolvedPath(layout.temp.path()) /
                                                fs::path(test.resolvesBelowTemp).make_preferred());
    }
}

// ".." is taken after the link on POSIX and by its text on Windows; either way nothing that
// does not exist is invented, and a missing part is kept as written.
TEST(Links, MissingPartsAreKeptAsWritten) {
    const LinkLayout layout;
    EXPECT_EQ(resolvedPath(layout.root / "missing" / "a" / ".." / "b"),
              resolvedPath(layout.root) / "missing" / "b");
}

// Writing there makes the missing folder, and ".." leads back out of it: the link beside it is
// followed where it stands, not passed over with the missing part's letters.
TEST(Links, AFolderNotMadeYetIsClimbedOutOfIntoWhatStandsBesideIt) {
    const LinkLayout layout;
    makeHostSymbolicLink(layout.outside, layout.root / "toOutside");
    const fs::path temp = resolvedPath(layout.temp.path());
    EXPECT_EQ(resolvedPath(layout.root / "missing" / ".." / "toOutside" / "x"),
              temp / "outside" / "x");
    EXPECT_EQ(resolvedPath(layout.root / "missing" / ".." / "folder" / "x"),
              temp / "root" / "folder" / "x");
}

TEST(Links, RemovingATreeNeverFollowsALink) {
    for (const char* linked : {"outside", "outside/canary.txt"}) {
        SCOPED_TRACE(linked);
        const LinkLayout layout;
        writeFile(layout.root / "tree" / "own.txt", "own");
        makeHostSymbolicLink(layout.temp / linked, layout.root / "tree" / "link");
        makeHostSymbolicLink(layout.temp / linked, layout.root / "top");
        removeTree(layout.root / "tree");
        removeTree(layout.root / "top");
        EXPECT_EQ(readFile(layout.outside / "canary.txt"), "canary");
        EXPECT_TRUE(fs::is_directory(layout.outside / "inner"));
        EXPECT_FALSE(fs::exists(layout.root / "tree" / "own.txt"));
        // Where links are kept they stay, with the folder that holds them.
        EXPECT_EQ(isLink(layout.root / "tree" / "link"), keepsLinksLeadingOutside());
        EXPECT_EQ(isLink(layout.root / "top"), keepsLinksLeadingOutside());
    }
}

} // namespace
} // namespace zorva::test
