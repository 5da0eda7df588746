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
    TempDir temp;
    fs::path parent = temp / "parent";
    fs::path destination = parent / "root";
    fs::path canary = parent / "canary.txt";
    fs::path archive = temp / "modpak.7z";

    Layout() {
        writeFile(canary, "canary");
        fs::create_directories(destination);
    }
    std::string at(const std::string& relative) const { return (destination / relative).string(); }
};

struct Case {
    const char* what;
    std::function<std::vector<ArchiveItem>(const Layout&)> items;
    std::function<std::string(const Layout&)> failure;  // empty: extraction succeeds
    std::function<void(const Layout&)> prepare = [](const Layout&) {};
    std::vector<std::string> extracted = {};  // the destination's tree after a success
};

std::string blocked(const std::string& where) { return "Blocked archive entry outside destination: " + where; }

std::vector<std::string> besideDestination(const Layout& layout) {
    std::vector<std::string> beside;
    for (const std::string& entry : treeOf(layout.parent))
        if (entry != "root <dir>" && entry.rfind("root/", 0) != 0)
            beside.push_back(entry);
    return beside;
}

void runCase(const Case& test) {
    SCOPED_TRACE(test.what);
    Layout layout;
    test.prepare(layout);
    writeArchive(layout.archive, test.items(layout));
    std::string message;
    try {
        extractArchive(layout.archive, layout.destination);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(message, test.failure ? test.failure(layout) : std::string());
    if (!test.failure) {
        EXPECT_EQ(treeOf(layout.destination), test.extracted);
    }
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
}

using Items = std::vector<ArchiveItem>;

TEST(ExtractHostileTest, NamesThatClimbOutOrNameOutsidePathsAreRefused) {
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

// A link may be harmless when it is made and point outside after a later entry; whatever is
// written afterwards at or through it must still not leave the destination.
TEST(ExtractHostileTest, LinksThatTurnHostileLaterDoNotCarryWritesOutside) {
    const Case cases[] = {
        {"file replacing a link that leads outside",
         [](const Layout&) { return Items{fileItem("l", "evil")}; }, nullptr,
         [](const Layout& l) { fs::create_symlink(l.canary, l.destination / "l"); },
         {"l = evil"}},
        {"file replacing a link turned outward by a later link",
         [](const Layout&) {
             return Items{linkItem("l", "d/../canary.txt"), linkItem("d", "."), fileItem("l", "evil")};
         },
         nullptr, [](const Layout&) {}, {"d -> .", "l = evil"}},
    };
    for (const Case& test : cases)
        runCase(test);
}

TEST(ExtractHostileTest, LinkTurnedOutwardByALaterLinkIsRemovedAndRefused) {
    Layout layout;
    writeArchive(layout.archive, {linkItem("l", "d/../canary.txt"), linkItem("d", "."),
                                  fileItem("kept.txt", "k")});
    EXPECT_EQ(failureText([&] { extractArchive(layout.archive, layout.destination); }),
              blocked("d/../canary.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout.destination / "l")));
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
}

TEST(ExtractHostileTest, DestinationWithADotDotComponentMakesTheWriterRefuseEveryEntry) {
    Layout layout;
    writeArchive(layout.archive, {fileItem("x", "x")});
    const fs::path climbing = layout.destination / "../root";
    try {
        extractArchive(layout.archive, climbing);
        ADD_FAILURE() << "extracted through " << climbing;
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Unable to write archive entry: Path contains '..'");
    }
    EXPECT_TRUE(fs::is_empty(layout.destination));
}

TEST(ExtractHostileTest, HarmlessTwinsOfTheRefusedEntriesExtract) {
    Layout layout;
    fs::create_directories(layout.destination / "real");
    fs::create_directory_symlink("real", layout.destination / "in");
    writeArchive(layout.archive,
                 {fileItem("x", "plain"), fileItem("a\\x", "backslashes separate"),
                  fileItem("sub/x", "nested"), fileItem(layout.at("absolute"), "absolute inside"),
                  fileItem("in/x", "through a link that stays inside"), linkItem("sub/up", "../x"),
                  linkItem("sub/top", ".."), linkItem("a/b/c", "../../sub/x")});
    extractArchive(layout.archive, layout.destination);
    EXPECT_EQ(treeOf(layout.destination),
              (std::vector<std::string>{"a <dir>", "a/b <dir>", "a/b/c -> ../../sub/x", "a/x = backslashes separate",
                                        "absolute = absolute inside", "in -> real", "real <dir>",
                                        "real/x = through a link that stays inside", "sub <dir>",
                                        "sub/top -> ..", "sub/up -> ../x", "sub/x = nested", "x = plain"}));
    EXPECT_EQ(besideDestination(layout), std::vector<std::string>{"canary.txt = canary"});
}

} // namespace
} // namespace zorva::test
