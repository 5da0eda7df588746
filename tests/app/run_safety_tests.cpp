// Whole headless runs where the machine or the server misbehaves: a second updater on the
// same root, a killed run, pipes at the documents' places, manifests that are too large or
// cut short. Each ends clearly, and none keeps a later run from working.
#include "program_texts.h"
#include "served_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace zorva::test {
namespace {

const std::string record = R"([{"modPakNum":1,"name":"big.bin"}])";

// Waits (bounded) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits (bounded) for the process; its exit code, or -1 when it did not end in time.
int waitForExit(pid_t process) {
    int status = 0;
    if (!eventually([&] { return waitpid(process, &status, WNOHANG) == process; })) {
        (void)kill(process, SIGKILL);
        (void)waitpid(process, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RunSafety : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        config = configureClient();
        publishManifests(record);
        publish("big.bin", big);
    }

    // Starts an updater that the server holds inside the download of big.bin until the gate
    // opens; returns once the request has arrived.
    pid_t startHeldUpdater() {
        publish("big.bin.gate", "");
        const pid_t held = startProgram(updaterProgram(), headlessArguments(), scratch.path(),
                                        scratch / "held.out", scratch / "held.err");
        EXPECT_TRUE(eventually([&] { return requested("GET /big.bin "); }));
        return held;
    }

    void openGate() { fs::remove(releaseDir / "big.bin.gate"); }

    void expectApplied() const {
        EXPECT_EQ(readFile(installRoot / "big.bin"), big);
        EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"), record);
        EXPECT_FALSE(exists("big.bin.part"));
    }

    std::string config;
    const std::string big = std::string(std::size_t{40} * 1024 * 1024, 'b');
};

TEST_F(RunSafety, ASecondUpdaterOnTheSameRootEndsAtOnceAndTouchesNothing) {
    const pid_t first = startHeldUpdater();
    // Every line so far has reached the output already, while the run still waits.
    EXPECT_EQ(
        linesOf(readFile(scratch / "held.out")),
        (Lines{welcome, "[0/2] Starting", "[0/2] Preparing modpak 1", "[1/2] Fetching modpak 1"}));
    const std::size_t requestsBefore = server.requests().size();

    const ProgramResult second = update();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, anotherUpdater + "\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(exists("big.bin.part")) << "the first run's download is left alone";

    openGate();
    EXPECT_EQ(waitForExit(first), 0);
    EXPECT_EQ(linesOf(readFile(scratch / "held.out")).back(), allSet);
    expectApplied();
}

// A new updater takes over the lock its predecessor names in the environment; a name that
// is anything but a descriptor holding the lock counts for nothing, the lock file itself
// opened anew included, and the second updater is refused as before.
TEST_F(RunSafety, ANamedLockCountsOnlyWhenItHoldsTheLock) {
    const pid_t first = startHeldUpdater();
    // Without close-on-exec, so that the second updater has it open too.
    const int opened = open((installRoot / "zorvaupdater.lock").c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    for (const std::string& named :
         std::vector<std::string>{std::to_string(opened), "0", "2", "999", "-1", "3x", ""}) {
        SCOPED_TRACE(named);
        const pid_t second = startProgram(updaterProgram(), headlessArguments(), scratch.path(),
                                          scratch / "second.out", scratch / "second.err",
                                          {{"ZORVA_INSTALLATION_LOCK", named}});
        EXPECT_EQ(waitForExit(second), 1);
        EXPECT_EQ(readFile(scratch / "second.out"), anotherUpdater + "\n");
    }
    (void)close(opened);
    openGate();
    EXPECT_EQ(waitForExit(first), 0);
    expectApplied();
}

// The lock dies with its process: a killed run leaves nothing that stops the next one.
TEST_F(RunSafety, AKilledUpdaterLeavesNoLockBehind) {
    const pid_t killed = startHeldUpdater();
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    EXPECT_EQ(waitForExit(killed), 128 + SIGKILL);
    openGate();

    const ProgramResult next = update();
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(linesOf(next.out).back(), allSet);
    expectApplied();
}

// A lock file left by another user (root, for instance) may be read-only for this one.
TEST_F(RunSafety, AReadOnlyLockFileStillLocks) {
    writeFile(installRoot / "zorvaupdater.lock", "");
    fs::permissions(installRoot / "zorvaupdater.lock",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ProgramResult result =
        runAsOrdinaryUser(updaterProgram(), headlessArguments(), scratch.path(), installRoot);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(linesOf(result.out).back(), allSet);
    expectApplied();
}

// A pipe where a document should be would make the run wait for ever on opening it.
TEST_F(RunSafety, APipeAtADocumentsPlaceFailsAtOnce) {
    for (const char* document : {"zorvamodlocal.json", "zorvaconfig.json"}) {
        SCOPED_TRACE(document);
        const fs::path path = installRoot / document;
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        const ProgramResult result = update();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(linesOf(result.out).back(), "Unable to open file: " + path.string());
        fs::remove(path);
        writeFile(installRoot / "zorvaconfig.json", config);
    }
}

TEST_F(RunSafety, AManifestLargerThanTheLimitIsRefusedWithoutFillingTheDisk) {
    const fs::path huge = releaseDir / "zorvamodremote1.json";
    fs::resize_file(huge, 1024ULL * 1024 * 1024); // sparse: a gigabyte of nothing
    const ProgramResult result = update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesOf(result.out), (Lines{welcome, "Download failed for " + server.url() +
                                                       "zorvamodremote1.json: larger than the "
                                                       "limit of 268435456 bytes"}));
    EXPECT_FALSE(exists("zorvamodremote1.json"));
    EXPECT_FALSE(exists("zorvamodremote1.json.part"));
}

// A list cut short on its way would read as fewer modpaks and let the run say it is done.
TEST_F(RunSafety, AManifestCutShortIsRefusedAsDamaged) {
    const struct {
        const char* document;
        std::string cut;
    } rows[] = {
        {"zorvamodremote1.json", R"([{"modPakNum":1,"name":"big.bin"},{"modPakNum":2,"na)"},
        {"zorvamodremote1.json", "["},
        {"zorvafile.json", R"([{"modPakNum":1,"name":"keep.txt","isDirectory":false})"},
        {"zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":3)"},
    };
    writeFile(installRoot / "keep.txt", "kept");
    writeFile(installRoot / "zorvamodlocal.json", record);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cut);
        SetUp();
        publish(row.document, row.cut);
        const ProgramResult result = update();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(linesOf(result.out), (Lines{welcome, "Damaged document, cut short: " +
                                                           (installRoot / row.document).string()}));
        EXPECT_EQ(readFile(installRoot / "keep.txt"), "kept");
    }
}

} // namespace
} // namespace zorva::test
