// The release tool's hash command: what it writes into the modpak list, and that the
// updater then accepts exactly the published files.
#include "commands.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// Tests the release tool's hash step in two ways: as the function withStatedContent on text in
// memory, with madeUp standing in for the measuring, and as the built program on a temporary
// release folder. A program test writes modpak files and a list, runs the tool through the
// fixture's hash(), then compares the exit code, the error text and the list left behind. After
// success the list is read back through parseModPakList as a fetched one. After a failure the list
// has to be as it was before the run.
const fs::path tool = ZORVA_RELEASE_TOOL;

// Each name's content made up from the name, so the expected text can be written out.
FileContent madeUp(const std::string& name) {
    // "a.7z" gives size 4 and 64 times 'a', "bb" gives size 2 and 64 times 'b'. Names in one list
    // need different first letters, or a digest put into the wrong entry would not show.
    return FileContent{name.size(), std::string(64, name[0])};
}

TEST(WithStatedContent, AddsOrReplacesTheTwoValuesAndKeepsEveryOtherByte) {
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    const struct {
        std::string what;
        std::string list;
        std::string expected;
    } cases[] = {
        {"added at the end of each entry",
         R"([{"modPakNum":1,"name":"a.7z"},{"name":"bb","modPakNum":2,"extra":[1,{"x":2}]}])",
         R"([{"modPakNum":1,"name":"a.7z","size":4,"sha256":")" + a +
             R"("},{"name":"bb","modPakNum":2,"extra":[1,{"x":2}],"size":2,"sha256":")" + b +
             R"("}])"},
        {"stale values replaced where they stand",
         "[ {\"size\" : 99, \"sha256\":\"" + std::string(64, 'F') +
             "\",\n  \"modPakNum\":1, \"name\":\"a.7z\" } ]",
         "[ {\"size\" : 4, \"sha256\":\"" + a + "\",\n  \"modPakNum\":1, \"name\":\"a.7z\" } ]"},
        {"one stated, one added", R"([{"modPakNum":1,"name":"a.7z","size":1}])",
         R"([{"modPakNum":1,"name":"a.7z","size":4,"sha256":")" + a + R"("}])"},
        {"an empty list stays as it is", "[]", "[]"},
    };
    // The whole text is compared, so a change of spacing, of key order or of an unknown key such
    // as "extra" fails as well.
    for (const auto& c : cases)
        EXPECT_EQ(withStatedContent(c.list, madeUp), c.expected) << c.what;
}

class HashCommand : public testing::Test {
protected:
    ProgramResult hash() const { return runProgram(tool, {"hash", release.path().string()}); }

    TempDir release;
    // Must stay declared after release, from which it is built: members are initialised in the
    // order of their declaration.
    const fs::path list = release / "zorvamodremote1.json";
};

TEST_F(HashCommand, StatesWhatTheUpdaterThenChecks) {
    writeFile(release / "maps.7z", "map archive bytes");
    writeFile(release / "mods" / "notes.txt", "notes");
    // The JSON escape yields the name mods\notes.txt, with a Windows separator, which has to lead
    // to the file written at mods/notes.txt.
    writeFile(list,
              R"([{"modPakNum":1,"name":"maps.7z"},{"modPakNum":2,"name":"mods\\notes.txt"}])");
    const ProgramResult run = hash();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ModPakEntry> entries = parseModPakList(list, Origin::Fetched);
    ASSERT_EQ(entries.size(), 2u);
    // The expected digest comes from the system's sha256sum, so an error in the project's own
    // hashing cannot confirm itself. Its output starts with the 64 hex digits.
    const std::string digest =
        runProgram("/usr/bin/sha256sum", {(release / "maps.7z").string()}).out.substr(0, 64);
    // "map archive bytes" is 17 characters long, "notes" is 5.
    EXPECT_EQ(entries[0].size, 17u);
    EXPECT_EQ(entries[0].sha256, digest);
    EXPECT_EQ(entries[1].size, 5u);

    // On the second run both values are already stated, so the tool has to replace them with the
    // same bytes and not add the keys again.
    const std::string once = readFile(list);
    ASSERT_EQ(hash().exitCode, 0);
    EXPECT_EQ(readFile(list), once);
}

TEST_F(HashCommand, LeavesTheListAloneWhenAModPakCannotBeMeasured) {
    writeFile(release / "maps.7z", "x");
    // Only plain files inside the folder are measured; each run is bounded, so that a hash
    // that waits on a pipe or reads /dev/zero for ever fails instead of hanging.
    const TempDir elsewhere;
    writeFile(elsewhere / "maps.7z", "x");
    fs::create_symlink("/dev/zero", release / "zero.7z");
    // The target is itself a plain file, so the refusal can come only from the link.
    fs::create_symlink(elsewhere / "maps.7z", release / "outside.7z");
    ASSERT_TRUE(makePipe(release / "pipe.7z"));
    writeFile(release / "real" / "maps.7z", "x");
    // A relative target is resolved from the link's own folder, so this leads to release/real. The
    // file behind it is plain and inside the release, and the link on the way is what has to be
    // refused.
    fs::create_directory_symlink("real", release / "linked");
    const auto notPlain = [&](const std::string& name, const std::string& standing) {
        return "Not a plain file inside the release folder: " + (release / name).string() + " (" +
               standing + ")";
    };
    const struct {
        std::string entry;
        std::string message;
    } cases[] = {
        {R"({"modPakNum":2,"name":"missing.7z"})",
         "Unable to open file: " + (release / "missing.7z").string()},
        {R"({"modPakNum":2,"name":"..\\outside.7z"})",
         "Blocked modpak outside the release folder: ..\\outside.7z"},
        {R"({"modPakNum":2,"name":"maps.7z","size":"x"})", "Invalid size field of modpak maps.7z"},
        {R"(}{"modPakNum":2,"name":"maps.7z"})", "Damaged document, cut short: " + list.string()},
        {R"({"modPakNum":2,"name":"zero.7z"})", notPlain("zero.7z", "a link")},
        {R"({"modPakNum":2,"name":"outside.7z"})", notPlain("outside.7z", "a link")},
        {R"({"modPakNum":2,"name":"pipe.7z"})", notPlain("pipe.7z", "a pipe")},
        {R"({"modPakNum":2,"name":"real"})", notPlain("real", "a directory")},
        {R"({"modPakNum":2,"name":"linked/maps.7z"})",
         notPlain("linked/maps.7z", "under the link " + (release / "linked").string())},
    };
    for (const auto& c : cases) {
        // The good maps.7z entry comes first, so a tool that wrote entries while still measuring
        // would be caught by the changed list. The entry starting with "}" makes the text run
        // "},}{", which damages the document itself.
        const std::string text = R"([{"modPakNum":1,"name":"maps.7z"},)" + c.entry + "]";
        writeFile(list, text);
        const ProgramResult run = hash();
        EXPECT_EQ(run.exitCode, 1) << c.entry;
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_EQ(readFile(list), text);
    }
    // An unknown command ends with 2, which tells wrong usage apart from a run that failed with 1.
    EXPECT_EQ(runProgram(tool, {"bogus", release.path().string()}).exitCode, 2);
}

// The list is read and replaced only as a plain file no larger than clients download: a link
// at its place is neither read nor written through, and a list too large is left as it is.
TEST_F(HashCommand, RefusesAListThatIsALinkOrLargerThanClientsDownload) {
    writeFile(release / "maps.7z", "x");
    const std::string text = R"([{"modPakNum":1,"name":"maps.7z"}])";
    const TempDir elsewhere;
    writeFile(elsewhere / "list.json", text);
    fs::create_symlink(elsewhere / "list.json", list);
    const ProgramResult linked = hash();
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(linked.err,
              "Not a plain file inside the release folder: " + list.string() + " (a link)\n");
    EXPECT_TRUE(fs::is_symlink(list));
    EXPECT_EQ(readFile(elsewhere / "list.json"), text);

    // Removes the link and not its target, so the next write creates a plain file at this place.
    fs::remove(list);
    writeFile(list, text);
    // Pads the valid list with zero bytes to one byte past the limit, so its size is what the
    // message has to name.
    fs::resize_file(list, manifestSizeLimit + 1);
    const ProgramResult large = hash();
    EXPECT_EQ(large.exitCode, 1);
    EXPECT_EQ(large.err, "Larger than the limit of " + std::to_string(manifestSizeLimit) +
                             " bytes that clients download: " + list.string() + " (" +
                             std::to_string(manifestSizeLimit + 1) + " bytes)\n");
    EXPECT_EQ(fs::file_size(list), manifestSizeLimit + 1);
}

} // namespace
} // namespace zorva::test
