// Unpacking only the named files of an archive: the named plain files land under their names,
// nothing else is written, and a named entry is held to every rule of a whole extraction.
#include "extract.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// Checks extraction limited to a set of requested names, looking both at the returned map and at
// what reaches the disk. Each NamedCase is packed into a new temporary archive, extracted, and
// compared with the expected map and tree, so a file written but not reported fails, as does the
// reverse. Refusal has its own test, because there the call must throw instead of returning a map.
struct NamedCase {
    const char* what;
    std::vector<ArchiveItem> items;
    std::set<std::string> names;
    std::map<std::string, std::string> found; // name as given -> path below the destination
    std::vector<std::string> tree;            // as treeOf tells it
};

TEST(ExtractNamedFiles, WritesOnlyTheNamedPlainFiles) {
    // Both sides are matched after normalising: the entry "./maps/b.map" and the request
    // "maps/./x/../b.map" both mean maps/b.map. Requests met only by a link, a directory or
    // nothing are left out of the map without an error.
    const std::vector<NamedCase> cases = {
        {"one of several",
         {directoryItem("maps"), fileItem("maps/a.map", "a"), fileItem("maps/b.map", "b"),
          fileItem("readme.txt", "r")},
         {"maps/b.map"},
         {{"maps/b.map", "maps/b.map"}},
         {"maps <dir>", "maps/b.map = b"}},
        {"names spelled another way than the entries",
         {fileItem("maps\\a.map", "a"), fileItem("./maps/b.map", "b"), fileItem("c.txt", "c")},
         {"maps/a.map", "maps/./x/../b.map"},
         {{"maps/a.map", "maps/a.map"}, {"maps/./x/../b.map", "maps/b.map"}},
         {"maps <dir>", "maps/a.map = a", "maps/b.map = b"}},
        {"an entry written twice keeps its last bytes",
         {fileItem("a.txt", "first"), fileItem("a.txt", "second")},
         {"a.txt"},
         {{"a.txt", "a.txt"}},
         {"a.txt = second"}},
        {"a name the archive holds only as a link or directory, or not at all",
         {linkItem("link.txt", "a.txt"), fileItem("a.txt", "a"), directoryItem("dir")},
         {"link.txt", "dir", "absent.txt"},
         {},
         {}},
        {"hostile entries that are not named are passed over",
         {fileItem("../outside.txt", "x"), linkItem("escape", "/etc"), fileItem("ok.txt", "ok")},
         {"ok.txt"},
         {{"ok.txt", "ok.txt"}},
         {"ok.txt = ok"}},
    };
    for (const NamedCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir temp;
        writeArchive(temp / "modpak.7z", test.items);
        const fs::path destination = temp / "out";
        const std::map<std::string, fs::path> files =
            extractNamedFiles(temp / "modpak.7z", destination, test.names);
        std::map<std::string, std::string> found;
        // The keys keep the requested spelling. The paths are normalised and made relative as text
        // alone, with forward slashes, so they compare equal wherever the temporary directory
        // lies.
        for (const auto& [name, path] : files)
            found[name] = path.lexically_normal().lexically_relative(destination).generic_string();
        EXPECT_EQ(found, test.found);
        // Parents of a named file show up here, as "maps <dir>" does, while a directory that is
        // itself named is not created.
        EXPECT_EQ(treeOf(destination), test.tree);
    }
}

TEST(ExtractNamedFiles, ANamedEntryOutsideIsRefusedAsInAWholeExtraction) {
    TempDir temp;
    // The same entry is passed over in the table above, where it is not requested; asking for it
    // by name is what turns it into a refusal.
    writeArchive(temp / "modpak.7z", {fileItem("../outside.txt", "x")});
    EXPECT_EQ(failureText([&] {
                  (void)extractNamedFiles(temp / "modpak.7z", temp / "out", {"../outside.txt"});
              }),
              "Blocked archive entry outside destination: " +
                  (temp / "out/../outside.txt").string());
    EXPECT_FALSE(fs::exists(temp / "outside.txt"));
}

} // namespace
} // namespace zorva::test
