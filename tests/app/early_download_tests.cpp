// Whole runs in which the next modpak downloads while the one before it unpacks: the lines
// and the record stay those of a run that fetches each in turn.
#include "extract_support.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <utility>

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

// Modpak 3 is asked for while modpak 1 unpacks, and the server lacks it: the run reports that
// at modpak 3's own step, after applying modpak 2, and never asks again or for modpak 4.
TEST_F(EarlyDownloadRun, AModPakTheServerLacksIsAskedForOnceEvenFarAhead) {
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publish("two.bin", "2");
    publish("four.bin", "4");
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.7z"},
        {"modPakNum":2,"name":"two.bin"},{"modPakNum":3,"name":"three.bin"},
        {"modPakNum":4,"name":"four.bin"}])");

    const ProgramResult run = update();
    EXPECT_EQ(run.exitCode, 1);
    Lines expected{welcome, "[0/8] Starting"};
    for (const Lines& modPak : {steps(1, 0, 8), steps(2, 2, 8)})
        expected.insert(expected.end(), modPak.begin(), modPak.end());
    expected.insert(expected.end(), {"[4/8] Preparing modpak 3", "[5/8] Fetching modpak 3",
                                     "Download failed for " + server.url() +
                                         "three.bin: HTTP response code said error"});
    EXPECT_EQ(linesOf(run.out), expected);
    for (const auto& [name, requests] :
         {std::pair{"one.7z", 1}, {"two.bin", 1}, {"three.bin", 1}, {"four.bin", 0}})
        EXPECT_EQ(requestsFor(name), requests) << name;
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin"}])");
    EXPECT_FALSE(exists("zorvaupdater.next"));
}

// The cap holds every download of the run, the one ahead too, whether the command line or
// zorvaconfig.json sets it. Each body is more than twice what the sockets' buffers take ahead
// of the client, so the pace the server sees is the client's; uncapped, a loopback body goes
// at hundreds of megabytes a second.
TEST_F(EarlyDownloadRun, TheRateCapHoldsEveryDownload) {
    std::string bytes(24 * 1000 * 1000, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<char>((at * 7 + at / 4099) % 251);
    const double cap = 8.0 * 1024 * 1024;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string configured; // added to zorvaconfig.json
    } rows[] = {
        {"on the command line", {"--limit-rate", "8M"}, ""},
        {"in zorvaconfig.json", {}, R"(,"limitRate":"8M")"},
        {"in both, the command line's", {"--limit-rate", "8M"}, R"(,"limitRate":"1G")"},
    };
    int row = 0;
    for (const auto& [what, options, configured] : rows) {
        SCOPED_TRACE(what);
        fs::remove_all(installRoot);
        writeFile(installRoot / "zorvaconfig.json", R"({"os":"linux","url":")" + server.url() +
                                                        R"(","zorvaVersion":3)" + configured + "}");
        // Names of the row's own, so each body the server logs is the row's.
        const std::string first = "first" + std::to_string(row) + ".bin";
        const std::string second = "second" + std::to_string(row++) + ".bin";
        publish(first, bytes);
        publish(second, bytes);
        publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":")" + first +
                                            R"("},{"modPakNum":2,"name":")" + second + R"("}])");
        std::vector<std::string> arguments{"--headless", "--root", installRoot.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());

        const ProgramResult run = runProgram(updaterProgram(), arguments, scratch.path());
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(readFile(installRoot / second) == bytes);
        const Lines bodies = server.bodies();
        for (const std::string& name : {first, second}) {
            SCOPED_TRACE(name);
            const auto body =
                std::find_if(bodies.begin(), bodies.end(), [&](const std::string& line) {
                    return line.rfind("GET /" + name + " ", 0) == 0;
                });
            ASSERT_NE(body, bodies.end());
            const std::size_t bytesAt = body->find('\t') + 1;
            const std::size_t secondsAt = body->find('\t', bytesAt) + 1;
            const double sent = std::stod(body->substr(bytesAt, secondsAt - bytesAt - 1));
            const double seconds = std::stod(body->substr(secondsAt));
            EXPECT_EQ(sent, static_cast<double>(bytes.size())) << *body;
            EXPECT_LT(sent, 4 * cap * seconds) << *body;
            EXPECT_EQ(requestsFor(name), 1);
        }
    }
}

// A cap set in zorvaconfig.json that is not a rate, a value that is not a string among them,
// stops the run before anything is asked for; the rewrite keeps it for the player to mend.
TEST_F(EarlyDownloadRun, AConfiguredCapThatIsNotARateStopsTheRunBeforeAnyRequest) {
    const struct {
        std::string written;
        std::string told;
    } rows[] = {
        {R"("fast")", "fast"},
        {"524288", "524288"},
        {"true", "true"},
        {"null", "null"},
        {R"("8589934592G")", "8589934592G"},
    };
    for (const auto& [written, told] : rows) {
        SCOPED_TRACE(written);
        const std::string configured = R"({"zorvaVersion":3,"url":")" + server.url() +
                                       R"(","os":"linux","limitRate":)" + written + "}";
        writeFile(installRoot / "zorvaconfig.json", configured);
        const ProgramResult run = update();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(linesOf(run.out), (Lines{"Invalid limitRate in zorvaconfig.json: " + told +
                                           " (bytes per second, at least 2K, as in 500K or 2M)"}));
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(readFile(installRoot / "zorvaconfig.json"), configured);
    }
}

// A run killed while modpak 2's files are flushed and modpak 3 unpacks records nothing whose
// files are not there, and the next run completes the update.
TEST_F(EarlyDownloadRun, ARunKilledWhileAFlushOverlapsAnUnpackingRecordsOnlyWhatIsThere) {
    const auto manyFiles = [](const std::string& folder, const std::string& bytes) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int index = 0; index < 1500; ++index)
            files.emplace_back(folder + "/" + std::to_string(index) + ".map", bytes);
        return files;
    };
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publishArchive("two.7z", manyFiles("two", "2"));
    publishArchive("three.7z", manyFiles("three", "3"));
    const pid_t killed =
        startProgram(updaterProgram(), {"--headless", "--root", installRoot.string()},
                     scratch.path(), scratch / "killed.out", scratch / "killed.err");
    const bool unpackingThree = waitUntil([&] { return fs::exists(installRoot / "three"); });
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(unpackingThree) << readFile(scratch / "killed.out");

    // Each modpak the record names has every file of its own.
    const std::string record =
        exists("zorvamodlocal.json") ? readFile(installRoot / "zorvamodlocal.json") : "";
    const struct {
        const char* entry;
        const char* folder;
        const char* bytes;
        int files;
    } modPaks[] = {{R"({"modPakNum":1,"name":"one.7z"})", "maps", "1", 1},
                   {R"({"modPakNum":2,"name":"two.7z"})", "two", "2", 1500},
                   {R"({"modPakNum":3,"name":"three.7z"})", "three", "3", 1500}};
    for (const auto& modPak : modPaks) {
        if (record.find(modPak.entry) == std::string::npos)
            continue;
        const Lines files = treeOf(installRoot / modPak.folder);
        EXPECT_EQ(files.size(), static_cast<std::size_t>(modPak.files)) << modPak.entry;
        EXPECT_TRUE(std::all_of(files.begin(), files.end(), [&](const std::string& file) {
            return file.substr(file.size() - 4) == " = " + std::string(modPak.bytes);
        })) << modPak.entry;
    }

    const ProgramResult next = update();
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.7z"},)"
              R"({"modPakNum":3,"name":"three.7z"}])");
    EXPECT_EQ(treeOf(installRoot / "three").size(), 1500u);
    EXPECT_FALSE(exists("zorvaupdater.next"));
}

} // namespace
} // namespace zorva::test
