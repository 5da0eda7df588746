// The document of updater programs on offer: what an entry must state, and which entry a
// build of a platform and a required version takes.
#include "selfupdate.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const std::string digest(64, 'a');

std::string entry(const std::string& fields) { return "{" + fields + "}"; }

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
    ASSERT_EQ(programs.size(), 2U);
    EXPECT_EQ(programs[0].platform, "linux-x86_64");
    EXPECT_EQ(programs[0].version, 4.0);
    EXPECT_EQ(programs[0].name, "updater-linux");
    EXPECT_EQ(programs[0].size, 12U);
    EXPECT_EQ(programs[0].sha256, digest);
    EXPECT_EQ(programs[1].version, 4.1);
    EXPECT_EQ(programs[1].name, "updater.exe");
}

TEST(UpdaterDocument, RefusesAnEntryThatDoesNotStateItsProgram) {
    const std::string platform = R"("platform":"linux-x86_64",)";
    const std::string version = R"("zorvaVersion":4,)";
    const std::string name = R"("name":"updater",)";
    const std::string size = R"("size":12,)";
    const std::string sha = R"("sha256":")" + digest + R"(")";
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
    };
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        writeFile(document, "[" + c.entry + "]");
        EXPECT_EQ(failureText([&] { parseUpdaterDocument(document); }), prefix + c.message);
    }
    writeFile(document, "[" + entry(platform + version + name + size + sha) + "]");
    EXPECT_EQ(parseUpdaterDocument(document).size(), 1U);
}

TEST(UpdaterDocument, RefusesADocumentCutShort) {
    const TempDir folder;
    const fs::path document = folder / "zorvaupdater.json";
    const std::string whole = "[" + fullEntry("linux-x86_64", "4", "updater") + "]";
    writeFile(document, whole.substr(0, whole.size() - 3));
    EXPECT_EQ(failureText([&] { parseUpdaterDocument(document); }),
              "Damaged document, cut short: " + document.string());
}

TEST(UpdaterDocument, ChoosesTheFirstProgramOfThePlatformAndTheRequiredMajorVersion) {
    const auto program = [](const std::string& platform, double version, const std::string& name) {
        return UpdaterProgram{platform, version, name, 1, digest};
    };
    const std::vector<UpdaterProgram> programs = {
        program("windows-x86_64", 4.0, "windows-4"), program("linux-x86_64", 5.0, "linux-5"),
        program("linux-x86_64", 4.2, "linux-4.2"), program("linux-x86_64", 4.0, "linux-4"),
        program("linux-aarch64", 6.0, "arm-6")};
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
        EXPECT_EQ(chosen ? chosen->name : "", c.chosen);
    }
}

} // namespace
} // namespace zorva::test
