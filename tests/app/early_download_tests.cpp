// Whole runs in which the next modpak downloads while the one before it unpacks: the lines
// and the record stay those of a run that fetches each in turn.
#include "program_texts.h"
#include "served_release.h"
#include "test_archives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>

namespace zorva::test {
namespace {

class EarlyDownloadRun : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        configureClient();
        publishManifests(R"([{"modPakNum":1,"name":"one.7z"},
            {"modPakNum":2,"name":"two.7z"},{"modPakNum":3,"name":"three.7z"}])");
    }

    // Modpak 2 is a single file whose entry states nothing, which waits for its step while
    // modpak 1 unpacks; its server names one validator, "first", which a record may hold.
    void publishTwoModPaks() const {
        publishArchive("one.7z", {{"maps/one.map", "1"}});
        publish("two.bin", secondModPak);
        publish("two.bin.faults", "etag \"first\"\n");
        publish("zorvamodremote1.json",
                R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"two.bin"}])");
    }

    // An unfinished download of modpak 2 as a killed run leaves it at `destination`: its
    // first bytes and the record the server confirms.
    void leaveUnfinishedDownload(const fs::path& destination, const std::string& kept) const {
        writeFile(fs::path(destination) += ".part", kept);
        writeFile(fs::path(destination) += ".part.resume", server.url() + "two.bin\n\"first\"\n");
    }

    // The Range header of each request for modpak 2 after the first `earlier` ones.
    Lines rangesOfTwoSince(std::size_t earlier) const {
        Lines ranges;
        for (const std::string& line : server.requestRanges())
            if (line.rfind("GET /two.bin ", 0) == 0)
                ranges.push_back(line.substr(line.find('\t') + 1));
        return Lines(ranges.begin() + static_cast<std::ptrdiff_t>(earlier), ranges.end());
    }

    const std::string secondModPak = "the second modpak, as published";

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
    for (const Lines& modPak : {modPakSteps(1, 0, 6), modPakSteps(2, 2, 6), modPakSteps(3, 4, 6)})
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
    const Lines first = modPakSteps(1, 0, 6);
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
    items.reserve(2001);
    for (int index = 0; index < 2000; ++index)
        items.push_back(fileItem("maps/" + std::to_string(index) + ".map", "m"));
    items.push_back(fileItem("../outside.txt", "evil"));
    writeArchive(releaseDir / "one.7z", items);
    publish("zorvamodremote1.json",
            R"([{"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"stall?bytes=10"}])");

    const ProgramResult run = runProgram(updaterProgram(), headlessArguments(), scratch.path(), 30);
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
    for (const Lines& modPak : {modPakSteps(1, 0, 8), modPakSteps(2, 2, 8)})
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
    const std::string bytes = patterned(std::size_t{24} * 1000 * 1000);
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
        configureClient(configured);
        // Names of the row's own, so each body the server logs is the row's.
        const std::string first = "first" + std::to_string(row) + ".bin";
        const std::string second = "second" + std::to_string(row++) + ".bin";
        publish(first, bytes);
        publish(second, bytes);
        publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":")" + first +
                                            R"("},{"modPakNum":2,"name":")" + second + R"("}])");
        const ProgramResult run = update(options);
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
        const std::string configured = configureClient(R"(,"limitRate":)" + written);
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
        files.reserve(1500);
        for (int index = 0; index < 1500; ++index)
            files.emplace_back(folder + "/" + std::to_string(index) + ".map", bytes);
        return files;
    };
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publishArchive("two.7z", manyFiles("two", "2"));
    publishArchive("three.7z", manyFiles("three", "3"));
    const pid_t killed = startProgram(updaterProgram(), headlessArguments(), scratch.path(),
                                      scratch / "killed.out", scratch / "killed.err");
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

// The waiting folder is the running user's alone: only a folder of that user's that no one
// else may write in is used as it stands. Each row leaves the start of modpak 2's download
// there, as a killed run would, with a record the server confirms: the player's own is
// continued, while any other may hold another user's bytes, and the folder is made anew, or,
// where it cannot be removed, the run goes without it.
TEST_F(EarlyDownloadRun, OnlyTheRunningUsersOwnWaitingFolderIsUsed) {
    publishTwoModPaks();
    const fs::path waiting = installRoot / "zorvaupdater.next";
    const auto othersMayWrite = [&] { return chmod(waiting.c_str(), 0777) == 0; };
    // Theirs, made for the runner to continue.
    const auto anotherUsers = [&] {
        return handTo(LocalUser::another, waiting) && othersMayWrite() &&
               chmod((waiting / "two.bin.part").c_str(), 0666) == 0;
    };
    const struct {
        const char* what;
        RootSharing sharing;
        std::function<bool()> claim; // false where the tests cannot make the row
        std::string kept;
        bool continued;
        bool remains; // the folder stands after the run, still the other user's
    } rows[] = {
        {"the player's own, as a killed run left it", RootSharing::none,
         [&] { return chmod(waiting.c_str(), 0700) == 0; }, "the se", true, false},
        {"the player's own, that others may write in", RootSharing::none, othersMayWrite, "EVIL",
         false, false},
        {"another user's, in a root every user may write in", RootSharing::writableByAll,
         anotherUsers, "EVIL", false, false},
        {"another user's, in a root shared as a temporary folder is", RootSharing::temporaryFolder,
         anotherUsers, "EVIL", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        removeHostTree(installRoot);
        configureClient();
        leaveUnfinishedDownload(waiting / "two.bin", row.kept);
        const bool shared = shareInstallation(installRoot, row.sharing);
        if ((!shared && row.sharing != RootSharing::none) || !row.claim()) {
            std::cout << "[ SKIPPED  ] " << row.what << ": the tests cannot change owners\n";
            continue;
        }
        const std::size_t earlier = rangesOfTwoSince(0).size();

        const ProgramResult run =
            runAsOrdinaryUser(updaterProgram(), headlessArguments(), scratch.path(), {});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(linesOf(run.out).back(), allSet);
        EXPECT_EQ(readFile(installRoot / "two.bin"), secondModPak);
        EXPECT_EQ(rangesOfTwoSince(earlier), Lines{row.continued ? "bytes=6-\t\"first\"" : "\t"});
        EXPECT_FALSE(exists("two.bin.part"));
        EXPECT_EQ(fs::exists(waiting), row.remains);
        if (row.remains) {
            EXPECT_TRUE(isOwnedBy(LocalUser::another, waiting));
        }
    }
}

// A download an earlier run began in the root, at modpak 2's own place, is continued when
// modpak 2 is fetched in turn; when it is downloaded ahead instead, into the waiting folder,
// that part file and its record go once modpak 2 is applied. Either way none of it stays.
TEST_F(EarlyDownloadRun, ADownloadAnEarlierRunBeganInTheRootDoesNotOutliveItsModPak) {
    publishTwoModPaks();
    const struct {
        const char* what;
        std::string record; // zorvamodlocal.json before the run; empty for none
        std::string range;  // of the one request for modpak 2
    } rows[] = {
        {"fetched in turn", R"([{"modPakNum":1,"name":"one.7z"}])", "bytes=6-\t\"first\""},
        {"downloaded ahead", "", "\t"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(installRoot / "maps");
        fs::remove(installRoot / "two.bin");
        fs::remove(installRoot / "zorvamodlocal.json");
        if (!row.record.empty())
            writeFile(installRoot / "zorvamodlocal.json", row.record);
        leaveUnfinishedDownload(installRoot / "two.bin", "the se");
        const std::size_t earlier = rangesOfTwoSince(0).size();

        const ProgramResult run = update();
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(readFile(installRoot / "two.bin"), secondModPak);
        EXPECT_EQ(rangesOfTwoSince(earlier), Lines{row.range});
        for (const char* left : {"two.bin.part", "two.bin.part.resume", "zorvaupdater.next"})
            EXPECT_FALSE(exists(left)) << left;
    }
}

} // namespace
} // namespace zorva::test
