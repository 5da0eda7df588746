// Whole headless runs whose modpak download is interrupted by a kill or would fill the disk:
// the next run continues where the killed one stopped, and a run that lacks the room stops
// before it writes the modpak.
#include "program_texts.h"
#include "served_release.h"
#include "small_file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>

namespace zorva::test {
namespace {

std::uintmax_t sizeOrZero(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

class InterruptedDownload : public testing::Test, protected ServedRelease {
protected:
    void publishRelease(const std::string& modPakEntry) const {
        configureClient();
        publishManifests("[" + modPakEntry + "]");
    }

    std::vector<std::string> modPakRequests() const {
        Lines found;
        for (const std::string& line : server.requestRanges())
            if (line.rfind("GET /big.bin ", 0) == 0)
                found.push_back(line);
        return found;
    }

    const std::string big = patterned(std::size_t{24} * 1024 * 1024);
};

// The server holds the body after its first half until the test has killed the run; the
// next run asks only for the rest and checks the whole against the stated digest.
TEST_F(InterruptedDownload, ARunKilledMidDownloadIsContinuedByTheNextRunAndEndsByteExact) {
    publishRelease(R"({"modPakNum":1,"name":"big.bin","size":)" + std::to_string(big.size()) +
                   R"(,"sha256":")" + sha256OfBytes(big) + R"("})");
    publish("big.bin", big);
    publish("big.bin.faults", "etag \"first\" hold 0.5\n");
    publish("big.bin.gate", "");
    const fs::path part = installRoot / "big.bin.part";
    const pid_t killed = startProgram(updaterProgram(), headlessArguments(), scratch.path(),
                                      scratch / "killed.out", scratch / "killed.err");
    // What the C runtime still buffers is lost with the process; the rest is on disk.
    const bool halfway =
        waitUntil([&] { return sizeOrZero(part) + std::uintmax_t{64} * 1024 >= big.size() / 2; },
                  std::chrono::seconds(60));
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(halfway) << readFile(scratch / "killed.out");
    fs::remove(releaseDir / "big.bin.gate");
    const std::uintmax_t kept = fs::file_size(part);
    ASSERT_GT(kept, 0U);
    EXPECT_EQ(readFile(installRoot / "big.bin.part.resume"), server.url() + "big.bin\n\"first\"\n");

    const ProgramResult next = update();
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(linesOf(next.out).back(), allSet);
    EXPECT_TRUE(readFile(installRoot / "big.bin") == big) << "the bytes differ";
    EXPECT_FALSE(exists("big.bin.part"));
    EXPECT_FALSE(exists("big.bin.part.resume"));
    EXPECT_EQ(modPakRequests(),
              (Lines{"GET /big.bin HTTP/1.1\t\t",
                     "GET /big.bin HTTP/1.1\tbytes=" + std::to_string(kept) + "-\t\"first\""}));
}

// The run is killed while modpak 2 downloads early into the updater's waiting folder, once
// modpak 1 is recorded. The next run continues that part file whether it fetches modpak 2 in
// turn (modpak 1 recorded) or early again (modpak 1 not recorded, as after a kill during its
// unpacking).
TEST_F(InterruptedDownload, ARunKilledDuringAnEarlyDownloadIsContinuedByTheNextRun) {
    publishArchive("one.7z", {{"maps/one.map", "1"}});
    publish("big.bin", big);
    const std::string oneRecorded = R"([{"modPakNum":1,"name":"one.7z"}])";
    const fs::path waiting = installRoot / "zorvaupdater.next";
    const struct {
        const char* what;
        bool forgetModPakOne;
    } rows[] = {{"fetched in turn", false}, {"downloaded early again", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(installRoot);
        publishRelease(
            R"({"modPakNum":1,"name":"one.7z"},{"modPakNum":2,"name":"big.bin","size":)" +
            std::to_string(big.size()) + R"(,"sha256":")" + sha256OfBytes(big) + R"("})");
        publish("big.bin.faults", "etag \"first\" hold 0.5\n");
        publish("big.bin.gate", "");
        const std::size_t earlier = modPakRequests().size();
        const pid_t killed = startProgram(updaterProgram(), headlessArguments(), scratch.path(),
                                          scratch / "killed.out", scratch / "killed.err");
        const bool halfway = waitUntil(
            [&] {
                return sizeOrZero(waiting / "big.bin.part") + std::uintmax_t{64} * 1024 >=
                           big.size() / 2 &&
                       fs::exists(installRoot / "zorvamodlocal.json") &&
                       readFile(installRoot / "zorvamodlocal.json") == oneRecorded;
            },
            std::chrono::seconds(60));
        ASSERT_EQ(kill(killed, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(halfway) << readFile(scratch / "killed.out");
        fs::remove(releaseDir / "big.bin.gate");
        const std::uintmax_t kept = fs::file_size(waiting / "big.bin.part");
        EXPECT_EQ(readFile(waiting / "big.bin.part.resume"), server.url() + "big.bin\n\"first\"\n");
        if (row.forgetModPakOne)
            fs::remove(installRoot / "zorvamodlocal.json");

        const ProgramResult next = update();
        EXPECT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(linesOf(next.out).back(), allSet);
        EXPECT_TRUE(readFile(installRoot / "big.bin") == big) << "the bytes differ";
        EXPECT_FALSE(exists("big.bin.part"));
        EXPECT_FALSE(exists("zorvaupdater.next"));
        const Lines requests = modPakRequests();
        EXPECT_EQ(Lines(requests.begin() + static_cast<std::ptrdiff_t>(earlier), requests.end()),
                  (Lines{"GET /big.bin HTTP/1.1\t\t",
                         "GET /big.bin HTTP/1.1\tbytes=" + std::to_string(kept) + "-\t\"first\""}));
    }
}

// The stated size is known before the download: a run that would eat into the disk's
// reserve says so and never asks for the modpak.
TEST_F(InterruptedDownload, AModpakThatWouldEatIntoTheDisksReserveStopsTheRunBeforeItsDownload) {
    const SmallFileSystem small(300);
    if (!small.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    installRoot = small.path();
    // It would leave half the reserve free: far more than the run's own small files take.
    const std::uintmax_t reserve = small.reserveBytes();
    const std::uintmax_t size = small.freeBytes() - reserve / 2;
    publishRelease(R"({"modPakNum":1,"name":"big.bin","size":)" + std::to_string(size) + "}");
    publish("big.bin", "never asked for");

    const ProgramResult result = update();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesOf(result.out).back(), "Not enough disk space for Modpak big.bin: " +
                                              std::to_string((size + reserve + 999999) / 1000000) +
                                              " MB needed, counting 4 MB kept free, and " +
                                              std::to_string(small.freeBytes() / 1000000) +
                                              " MB free on " + installRoot.string());
    EXPECT_TRUE(modPakRequests().empty());
    EXPECT_FALSE(exists("big.bin"));
    EXPECT_FALSE(exists("big.bin.part"));
    EXPECT_FALSE(exists("zorvamodlocal.json"));
}

} // namespace
} // namespace zorva::test
