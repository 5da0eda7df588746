// The run log after whole headless runs: each run appends its course, without credentials,
// and a log that cannot be written changes nothing the run does.
#include "program_texts.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorva::test {
namespace {

class RunLogFile : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        // The address carries a user and password, which the log must never repeat.
        const std::string address = server.url();
        credentialedUrl = address.substr(0, 7) + "player:secret@" + address.substr(7);
        writeFile(installRoot / "zorvaconfig.json", clientConfig(credentialedUrl));
        publishArchive("one.7z", {{"data/a.txt", "a"}});
        publishManifests(R"([{"modPakNum":1,"name":"one.7z"}])");
    }

    // The log's lines, each checked for its UTC time stamp and stripped of it and of the run
    // id after it; the system a start line names and the time a modpak took are left out.
    Lines loggedNotes() const {
        const std::string stamp = "####-##-##T##:##:##Z ";
        const std::size_t runId = 7;
        Lines notes;
        for (const std::string& line : linesOf(readFile(installRoot / "zorvaupdater.log"))) {
            EXPECT_TRUE(hasShape(line.substr(0, stamp.size()), stamp)) << line;
            notes.push_back(withoutTiming(
                withoutSystem(line.substr(std::min(stamp.size() + runId, line.size())))));
        }
        return notes;
    }

    static std::string withoutSystem(const std::string& note) {
        const std::size_t system = note.rfind(" (system: ");
        if (note.rfind("Zorva Updater", 0) != 0 || system == std::string::npos)
            return note;
        return note.substr(0, system);
    }

    static std::string withoutTiming(const std::string& note) {
        const std::size_t timing = note.find(" bytes in ");
        if (note.rfind("Modpak ", 0) != 0 || timing == std::string::npos)
            return note;
        return note.substr(0, timing + 6);
    }

    std::string start(const std::string& more = "") const {
        return "Zorva Updater 3.0 starts a headless run in " + installRoot.string() + more;
    }

    std::string appliedModPak(const std::string& name) const {
        return "Modpak 1, " + name +
               ", applied: " + groupedThousands(fs::file_size(releaseDir / name)) + " bytes";
    }

    std::string credentialedUrl;
};

TEST_F(RunLogFile, EachRunAppendsItsCourseWithoutCredentials) {
    const ProgramResult applied = update();
    ASSERT_EQ(applied.exitCode, 0) << applied.out;

    publish("zorvamodremote1.json",
            R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.7z"}])");
    const ProgramResult failedDownload = update();
    ASSERT_EQ(failedDownload.exitCode, 1);
    const std::string shown = linesOf(failedDownload.out).back();
    // Standard output no longer shows the password either.
    const std::string shownPrefix = "Download failed for " + server.url() + "two.7z: ";
    ASSERT_EQ(shown.substr(0, shownPrefix.size()), shownPrefix);
    EXPECT_EQ(failedDownload.out.find("secret"), std::string::npos);
    const std::string libraryText = shown.substr(shownPrefix.size());

    publish("zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":4})");
    const ProgramResult refused = update({"--source-dir", releaseDir.string()});
    ASSERT_EQ(refused.exitCode, 1);

    EXPECT_EQ(loggedNotes(),
              (Lines{start(),
                     welcome,
                     "[0/2] Starting",
                     "[0/2] Preparing modpak 1",
                     "[1/2] Fetching modpak 1",
                     "[1/2] Applying modpak 1",
                     appliedModPak("one.7z"),
                     "[2/2] Applied modpak 1",
                     allSet,
                     "Exit code 0",
                     start(),
                     welcome,
                     "[0/2] Starting",
                     "[0/2] Preparing modpak 2",
                     "[1/2] Fetching modpak 2",
                     "Failure: Download failed for " + server.url() + "two.7z: " + libraryText,
                     "Exit code 1",
                     start(" with the source directory " + releaseDir.string()),
                     welcome,
                     "No new updater on offer: Local source file not found: " +
                         (releaseDir / "zorvaupdater.json").string(),
                     "Failure: " + outdated,
                     "Exit code 1"}));
    EXPECT_EQ(readFile(installRoot / "zorvaupdater.log").find("secret"), std::string::npos);
}

// A retry happens inside its step: the output is as before, the log tells why and when.
TEST_F(RunLogFile, ARetryIsLoggedWithItsReason) {
    writeFile(releaseDir / "one.7z.faults", "status 503\n");
    const ProgramResult result = update();
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const Lines notes = loggedNotes();
    const auto fetching = std::find(notes.begin(), notes.end(), "[1/2] Fetching modpak 1");
    ASSERT_NE(fetching, notes.end());
    ASSERT_NE(fetching + 1, notes.end());
    // The first pause is a second times a factor from 0.5 to 1.5.
    EXPECT_TRUE(hasShape(*(fetching + 1), "Retrying " + server.url() +
                                              "one.7z in #.# s after try 1 of 4: HTTP status 503"))
        << *(fetching + 1);
    EXPECT_EQ(*(fetching + 2), "[1/2] Applying modpak 1");
    EXPECT_EQ(readFile(installRoot / "zorvaupdater.log").find("secret"), std::string::npos);
}

// A log that cannot be written (a folder stands at its place) leaves the run's output, exit
// code and files as they would be without it.
TEST_F(RunLogFile, ALogThatCannotBeWrittenChangesNothing) {
    fs::create_directories(installRoot / "zorvaupdater.log");
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(linesOf(result.out), (Lines{welcome, "[0/2] Starting", "[0/2] Preparing modpak 1",
                                          "[1/2] Fetching modpak 1", "[1/2] Applying modpak 1",
                                          "[2/2] Applied modpak 1", allSet}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), R"([{"modPakNum":1,"name":"one.7z"}])");
    EXPECT_TRUE(fs::is_empty(installRoot / "zorvaupdater.log"));
}

} // namespace
} // namespace zorva::test
