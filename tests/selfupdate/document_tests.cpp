// The document of updater programs on offer: what an entry must state, and which entry a
// build of a platform and a required version takes.
#include "selfupdate.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// Drives parseUpdaterDocument and chooseUpdater directly, with no server and no running updater.
// The parsing tests write JSON text to zorvaupdater.json in a temporary folder, then compare
// either the programs read back or the exact failure text; the choosing test works on a list built
// in memory. The JSON is joined from string fragments, so a case can drop a field, repeat it
// inside a nested value or state it in a malformed way. The digest here is the well-formed sha256
// that the valid entries share.
const std::string digest(64, 'a');

std::string entry(const std::string& fields) { return "{" + fields + "}"; }

// The version goes in without quotes, so "4.1" becomes a JSON number. Platform and name go in
// unescaped: a quote or backslash in them would change the JSON itself.
std::string fullEntry(const std::string& platform, const std::string& version,
                      const std::string& name) {
    return entry(R"("platform":")" + platform + R"(","zorvaVersion":)" + version + R"(,"name":")" +
                 name + R"(","size":12,"sha256":")" + digest + R"(")");
}

TEST(UpdaterDocument, ReadsEveryEntry) {
    const TempDir folder;
    writeFile(folder / "zorvaupdater.json",
              "[" + fullEntry("linux-x86_64", "4", "updater-linux") + ",\n " +
                  fullEntry("windows-x86_64", "4.1", "updater.exe") + "]");
    const std::vector<UpdaterProgram> programs = parseUpdaterDocument(folder / "zorvaupdater.json");
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ(programs.size(), 2U);
    EXPECT_EQ(programs[0].platform, "linux-x86_64");
    EXPECT_EQ(programs[0].version, 4.0);
    EXPECT_EQ(programs[0].name, "updater-linux");
    EXPECT_EQ(programs[0].size, 12U);
    EXPECT_EQ(programs[0].sha256, digest);
    // Compared exactly, so the parser must yield the very double that the literal 4.1 stands for,
    // not merely one close to it.
    EXPECT_EQ(programs[1].version, 4.1);
    EXPECT_EQ(programs[1].name, "updater.exe");
}

TEST(UpdaterDocument, RefusesAnEntryThatDoesNotStateItsProgram) {
    const std::string platform = R"("platform":"linux-x86_64",)";
    const std::string version = R"("zorvaVersion":4,)";
    const std::string name = R"("name":"updater",)";
    const std::string size = R"("size":12,)";
    // The one fragment without a trailing comma, so it goes last. The case that drops it leaves
    // "size":12,} at the end, and the failure must still name the missing sha256, not the stray
    // comma.
    const std::string sha = R"("sha256":")" + digest + R"(")";
    // Entries are counted from 1 in the message, so the first element of the array is entry 1.
    const std::string prefix = "Invalid updater entry 1 of zorvaupdater.json: ";
    const struct {
        std::string entry;
        std::string message;
    } cases[] = {
        {entry(version + name + size + sha), "Missing string field: platform"},
        {entry(platform + name + size + sha), "Missing numeric field: zorvaVersion"},
        {entry(platform + version + size + sha), "Missing string field: name"},
        {entry(platform + version + name + sha), "Missing unsigned field: size"},
        {entry(platform + version + name + R"("size":-1,)" + sha), "Missing unsigned field: size"},
        {entry(platform + version + name + size), "Missing string field: sha256"},
        {entry(platform + version + name + size + R"("sha256":")" + std::string(64, 'A') + "\""),
         "sha256 is not 64 lower-case hexadecimal digits"},
        {entry(platform + version + name + size + R"("sha256":")" + std::string(63, 'a') + "\""),
         "sha256 is not 64 lower-case hexadecimal digits"},
        {entry(platform + version + R"("name":"../updater",)" + size + sha),
         "name ../updater is not a plain file name"},
        {entry(platform + version + R"("name":"bin\\updater",)" + size + sha),
         "name bin\\updater is not a plain file name"},
        {entry(platform + version + R"("name":"..",)" + size + sha),
         "name .. is not a plain file name"},
        {entry(platform + version + R"("name":"",)" + size + sha),
         "name  is not a plain file name"},
        {entry(platform + version + name + R"("size":1.5,)" + sha), "Missing unsigned field: size"},
        {entry(platform + version + name + R"("size":1e9,)" + sha), "Missing unsigned field: size"},
        {entry(platform + version + name + R"("size":12abc,)" + sha),
         "Missing unsigned field: size"},
        {entry(platform + version + name + R"("x":{"size":12},)" + sha),
         "Missing unsigned field: size"},
        {entry(platform + version + R"("x":["name","updater"],)" + size + sha),
         "Missing string field: name"},
        {entry(platform + R"("zorvaVersion":4.95,)" + name + size + sha),
         "zorvaVersion 4.95 has more than the one decimal a program names its version with"},
        {entry(platform + R"("zorvaVersion":4.25,)" + name + size + sha),
         "zorvaVersion 4.25 has more than the one decimal a program names its version with"},
    };
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        writeFile(document, "[" + c.entry + "]");
        EXPECT_EQ(failureText([&] { parseUpdaterDocument(document); }), prefix + c.message);
    }
    // The same fragments, complete and unaltered, are accepted, so each refusal above comes from
    // what its case left out or changed.
    writeFile(document, "[" + entry(platform + version + name + size + sha) + "]");
    EXPECT_EQ(parseUpdaterDocument(document).size(), 1U);
}

// A client stores the program under its name in the waiting folder and fetches it by that
// name, on Windows too: a device, a name Windows strips of its final dot or space, or one of
// the updater's own files is refused; names that only resemble them are plain names.
TEST(UpdaterDocument, RefusesANameNoPlatformStoresAsItIs) {
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    const auto read = [&](const std::string& name) {
        writeFile(document, "[" + fullEntry("windows-x86_64", "4", name) + "]");
        return failureText([&] { parseUpdaterDocument(document); });
    };
    // Case does not matter (nul.exe, ZorvaUpdater.Lock), and an extension does not free a device
    // name, not even after a space, as in "con .txt".
    for (const std::string name :
         {"CON", "nul.exe", "COM1", "con .txt", "aux.", "updater.", "updater.exe ", "a:stream",
          "zorvamodlocal.json", "ZorvaUpdater.Lock", "zorvaconfig.json", "zorvafile.json.part"})
        EXPECT_EQ(read(name), "Invalid updater entry 1 of zorvaupdater.json: name " + name +
                                  " is not a plain file name");
    // Near misses of the list above: COM10 has one digit too many for a device, .updater has its
    // dot in front, and zorvaconfig.json.bak only begins like one of the updater's files.
    for (const std::string name : {"console.exe", "COM10", "nul-tools.exe", ".updater",
                                   "updater.exe", "zorvaconfig.json.bak", "zorva updater"})
        EXPECT_EQ(read(name), "(no failure)") << name;
}

// Only the entry's own keys state the program, in whatever order and spacing; a version
// names the program as its --version answer does, with at most one decimal.
TEST(UpdaterDocument, ReadsTheEntrysOwnPlainValues) {
    const std::string named =
        R"("platform":"linux-x86_64","name":"updater","sha256":")" + digest + R"(",)";
    // A trailing zero is no second decimal: 4.90 reads as 4.9, whereas 4.25 is refused. The nested
    // 4.95 and "CON" would be refused as the entry's own values, so these rows pass only if nested
    // keys are skipped, whether they come before or after the real ones.
    const struct {
        std::string fields;
        double version;
        std::uint64_t size;
    } cases[] = {
        {named + R"("zorvaVersion":4.9,"size":12 )", 4.9, 12},
        {named + R"("zorvaVersion":4.90,"size":12)", 4.9, 12},
        {named + "\"zorvaVersion\":-2.5,\n\"size\":\n12\n", -2.5, 12},
        {named + R"("x":{"size":99,"zorvaVersion":4.95},"size":7,"zorvaVersion":5)", 5.0, 7},
        {R"("x":[{"name":"CON"}],)" + named + R"("size":7,"zorvaVersion":4,"y":{"size":1})", 4.0,
         7},
    };
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        writeFile(document, "[" + entry(c.fields) + "]");
        const std::vector<UpdaterProgram> programs = parseUpdaterDocument(document);
        ASSERT_EQ(programs.size(), 1U);
        EXPECT_EQ(programs[0].name, "updater");
        EXPECT_EQ(programs[0].version, c.version);
        EXPECT_EQ(programs[0].size, c.size);
    }
}

TEST(UpdaterDocument, RefusesADocumentCutShort) {
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    const std::string whole = "[" + fullEntry("linux-x86_64", "4", "updater") + "]";
    // The last three characters are the closing quote of sha256, the brace and the bracket, so the
    // text ends inside a string.
    writeFile(document, whole.substr(0, whole.size() - 3));
    EXPECT_EQ(failureText([&] { parseUpdaterDocument(document); }),
              "Damaged document, cut short: " + document.string());
    // An entry ended by a bracket would hide the entries after it.
    const std::string first = fullEntry("linux-x86_64", "4", "updater");
    // Without its brace the first entry gives [{...],{...}], where the bracket comes while the
    // object is still open. The whole document is refused, with no partial list.
    writeFile(document, "[" + first.substr(0, first.size() - 1) + "]," +
                            fullEntry("windows-x86_64", "4", "updater.exe") + "]");
    EXPECT_EQ(failureText([&] { parseUpdaterDocument(document); }),
              "Damaged document, cut short: " + document.string());
}

TEST(UpdaterDocument, ChoosesTheFirstProgramOfThePlatformAndTheRequiredMajorVersion) {
    // Size and digest are the same for all programs, so only platform, version and position can
    // decide the choice.
    const auto program = [](const std::string& platform, double version, const std::string& name) {
        return UpdaterProgram{platform, version, name, 1, digest};
    };
    // The order matters: linux-4.2 stands before linux-4, so it wins for both 4.0 and 4.9. For 4.9
    // the search passes windows-4 (platform) and linux-5 (major version 5), then takes 4.2,
    // although that is below 4.9.
    const std::vector<UpdaterProgram> programs = {
        program("windows-x86_64", 4.0, "windows-4"), program("linux-x86_64", 5.0, "linux-5"),
        program("linux-x86_64", 4.2, "linux-4.2"), program("linux-x86_64", 4.0, "linux-4"),
        program("linux-aarch64", 6.0, "arm-6")};
    // Version 6 exists for linux-aarch64 alone, so linux-x86_64 gets nothing for 6.0. The capital
    // in Linux-x86_64 matches no platform.
    const struct {
        std::string platform;
        double required;
        std::string chosen; // empty: none
    } cases[] = {
        {"linux-x86_64", 4.0, "linux-4.2"}, {"linux-x86_64", 4.9, "linux-4.2"},
        {"linux-x86_64", 5.0, "linux-5"},   {"windows-x86_64", 4.0, "windows-4"},
        {"windows-x86_64", 5.0, ""},        {"linux-x86_64", 6.0, ""},
        {"Linux-x86_64", 4.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform + " " + std::to_string(c.required));
        const std::optional<UpdaterProgram> chosen =
            chooseUpdater(programs, c.platform, c.required);
        // No program in the list has an empty name, so an empty string here can only mean that
        // none was chosen.
        EXPECT_EQ(chosen ? chosen->name : "", c.chosen);
    }
}

} // namespace
} // namespace zorva::test
