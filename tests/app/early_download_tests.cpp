// Whole runs in which the next modpak downloads while the one before it unpacks: the lines
// and the record stay those of a run that fetches each in turn.
#include "extract_support.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorva::test {
namespace {

using Lines = std::vector<std::string>;

const std::string welcome = "Welcome to Zorva. Click OK to synchronize your files with the latest.";
const std::string allSet = "Update complete! You are all set to connect.";

Lines steps(int number, int done, int total) {
    const std::string n = std::to_string(number);
    const std::string of = "/" + std::to_string(total) + "] ";
    return {"[" + std::to_string(done) + of + "Preparing modpak " + n,
            "[" + std::to_string(done + 1) + of + "Fetching modpak " + n,
            "[" + std::to_string(done + 1) + of + "Applying modpak " + n,
            "[" + std::to_string(done + 2) + of + "Applied modpak " + n};
}

class EarlyDownloadRun : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        writeFile(installRoot / "zorvaconfig.json",
                  R"({"os":"linux","url":")" + server.url() + R"(","zorvaVersion":3})");
        publish("zorvaconfigremote.json", R"({"os":"linux","url":"unused","zorvaVersion":3})");
        publish("zorvafile.json", "[]");
        publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.7z"},
            {"modPakNum":2,"name":"two.7z"},{"modPakNum":3,"name":"three.7z"}])");
    }

    ProgramResult update() const {
        return runProgram(updaterProgram(), {"--headless", "--root", installRoot.string()},
                          scratch.path());
    }

    int requestsFor(const std::string& name) const {
        const Lines requests = server.requests();
        return static_cast<int>(
            std::count_if(requests.begin(), requests.end(), [&](const std::string& line) {
                return line.rfind("GET /" + name + " ", 0) == 0;
            }));
    }
};

TEST_F(EarlyDownloadRun, ThreeModPaksReportTheirStepsInOrderAndEachIsFetchedOnce) {
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publishArchive("two.7z", {{"maps/two.map", "2"}});
    publishArchive("three.7z", {{"maps/three.map", "3"}});

    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Lines expected{welcome, "[0/6] Starting"};
    for (const Lines& modPak : {steps(1, 0, 6), steps(2, 2, 6), steps(3, 4, 6)})
        expected.insert(expected.end(), modPak.begin(), modPak.end());
    expected.push_back(allSet);
    EXPECT_EQ(linesOf(run.out), expected);
    for (const char* name : {"one.7z", "two.7z", "three.7z"})
        EXPECT_EQ(requestsFor(name), 1) << name;
    EXPECT_EQ(readFile(installRoot / "maps" / "three.map"), "3");
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.7z"},)"
              R"({"modPakNum":3,"name":"three.7z"}])");
    EXPECT_FALSE(exists("zorvaupdater.next"));
    EXPECT_FALSE(exists("two.7z"));
}

// The early download of modpak 2 fails; the run reports that at modpak 2's own step with the
// text of a fetch made then, keeps modpak 1 and never reaches modpak 3.
TEST_F(EarlyDownloadRun, AFailedEarlyDownloadIsReportedAtItsOwnStep) {
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publishArchive("three.7z", {{"maps/three.map", "3"}});

    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 1);
    Lines expected{welcome, "[0/6] Starting"};
    const Lines first = steps(1, 0, 6);
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), {"[2/6] Preparing modpak 2", "[3/6] Fetching modpak 2",
                                     "Download failed for " + server.url() +
                                         "two.7z: HTTP response code said error"});
    EXPECT_EQ(linesOf(run.out), expected);
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), R"([{"modPakNum":1,"name":"one.7z"}])");
    EXPECT_EQ(requestsFor("three.7z"), 0);
    EXPECT_FALSE(exists("zorvaupdater.next"));
}

// The modpak after an archive is asked for at most once: one the server lacks is reported at
// its own step from the early download's answer, one whose name its step refuses is never
// asked for, and one the server has arrives from that single request.
TEST_F(EarlyDownloadRun, TheModPakAfterAnArchiveIsAskedForAtMostOnce) {
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publish("climbing.bin", "outside");
    publish("present.bin", "present");
    const struct {
        std::string name;
        std::string served; // the name the server's log shows
        int requests;
        std::string lastLine;
    } rows[] = {
        {"lacking.7z", "lacking.7z", 1,
         "Download failed for " + server.url() + "lacking.7z: HTTP response code said error"},
        {"../climbing.bin", "climbing.bin", 0,
         "Blocked modpak outside installation root: ../climbing.bin"},
        {"present.bin", "present.bin", 1, allSet},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(installRoot / "zorvamodlocal.json");
        publish("zorvamodremote1.json",
                R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":")" + row.name +
                    R"("}])");

        const ProgramResult run = update();
        const Lines lines = linesOf(run.out);
        EXPECT_EQ(run.exitCode, row.lastLine == allSet ? 0 : 1);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  row.lastLine == allSet ? "[4/4] Applied modpak 2" : "[3/4] Fetching modpak 2");
        EXPECT_EQ(lines.back(), row.lastLine);
        EXPECT_EQ(requestsFor(row.served), row.requests);
        EXPECT_FALSE(exists("zorvaupdater.next"));
    }
    EXPECT_EQ(readFile(installRoot / "present.bin"), "present");
    EXPECT_FALSE(fs::exists(scratch / "climbing.bin"));
}

// Modpak 1 cannot be unpacked while modpak 2's download hangs: the run gives the download up
// and ends with modpak 1's failure, without waiting for the stalled transfer.
TEST_F(EarlyDownloadRun, AFailureGivesUpADownloadUnderWay) {
    std::vector<ArchiveItem> items;
    for (int index = 0; index < 2000; ++index)
        items.push_back(fileItem("maps/" + std::to_string(index) + ".map", "m"));
    items.push_back(fileItem("../outside.txt", "evil"));
    writeArchive(releaseDir / "one.7z", items);
    publish("zorvamodremote1.json",
            R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"stall?bytes=10"}])");

    const ProgramResult run = runProgram(
        updaterProgram(), {"--headless", "--root", installRoot.string()}, scratch.path(), 30);
    EXPECT_EQ(run.exitCode, 1) << "the run must end long before the stall limit";
    EXPECT_EQ(linesOf(run.out).back(), "Blocked archive entry outside destination: " +
                                           (installRoot / "../outside.txt").string());
    EXPECT_FALSE(exists("zorvamodlocal.json"));
    EXPECT_FALSE(exists("zorvaupdater.next"));
    EXPECT_FALSE(fs::exists(scratch / "outside.txt"));
}

} // namespace
} // namespace zorva::test
