// The status window of a windowed run while it checks for updates, against a release
// served on 127.0.0.1 whose manifests are held back. Screenshots stay beside the test
// program, for a person to look at.
#include "windowed_run.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

class WindowedCheck : public WindowedRun {
protected:
    void SetUp() override {
        WindowedRun::SetUp();
        publish("one.bin", "modpak one");
        publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.bin"}])");
    }
    void TearDown() override { fs::remove(gate); }

    // Accepts the welcome with the first manifest held back; the status window's id.
    std::string statusWhileHeld(RunningProgram& updater) {
        writeFile(gate, "");
        const std::string welcome = waitForWindow(dialogWidth, dialogHeight);
        EXPECT_NE(welcome, "") << updater.err();
        pressKey(welcome, "Return");
        EXPECT_TRUE(waitUntil([this] { return requested("GET /zorvaconfigremote.json "); }));
        return waitForWindow(statusWidth, statusHeight);
    }

    const fs::path gate = releaseDir / "zorvaconfigremote.json.gate";
    const fs::path shots = fs::current_path();
};

TEST_F(WindowedCheck, CancelWhileAManifestIsHeldEndsWithZeroAndFetchesNothingMore) {
    RunningProgram updater(updaterProgram(), {"--root", installRoot.string()}, scratch.path());
    const std::string status = statusWhileHeld(updater);
    ASSERT_NE(status, "") << updater.err();
    saveScreenshot(status, shots / "status-checking.png");
    clickStatusCancel(status);
    EXPECT_EQ(updater.waitForExit(), 0);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(exists("zorvaconfigremote.json"));
    EXPECT_FALSE(exists("zorvaconfigremote.json.part"));
    EXPECT_FALSE(exists("one.bin"));
    EXPECT_NE(readFile(installRoot / "zorvaupdater.log").find("Cancelled while checking"),
              std::string::npos);
}

TEST_F(WindowedCheck, TheStatusWindowIsGoneBeforeTheReadyQuestion) {
    RunningProgram updater(updaterProgram(), {"--root", installRoot.string()}, scratch.path());
    const std::string status = statusWhileHeld(updater);
    ASSERT_NE(status, "") << updater.err();
    fs::remove(gate);
    const std::string ready = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(ready, "") << updater.err();
    EXPECT_TRUE(waitForNoWindow(statusWidth, statusHeight));
    saveScreenshot(ready, shots / "status-gone-ready.png");
    pressKey(ready, "Escape");
    EXPECT_EQ(updater.waitForExit(), 0);
    EXPECT_TRUE(exists("zorvamodremote1.json"));
}

// A failure while checking: the status window stays beside the failure's dialog, with what
// to do, and goes with it.
TEST_F(WindowedCheck, AFailureLeavesTheStatusWindowBesideItsDialog) {
    fs::remove(releaseDir / "zorvafile.json");
    RunningProgram updater(updaterProgram(), {"--root", installRoot.string()}, scratch.path());
    const std::string status = statusWhileHeld(updater);
    ASSERT_NE(status, "") << updater.err();
    fs::remove(gate);
    const std::string failure = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(failure, "") << updater.err();
    EXPECT_EQ(waitForWindow(statusWidth, statusHeight), status);
    saveScreenshot(status, shots / "status-failure-hint.png");
    pressKey(failure, "Return");
    EXPECT_EQ(updater.waitForExit(), 1);
    EXPECT_TRUE(waitForNoWindow(statusWidth, statusHeight));
}

// A thread stack larger than the address space makes every thread creation fail: the check
// then runs without its window, the Ready question follows, and the progress window's
// worker that cannot start is reported at Start.
TEST_F(WindowedCheck, ACheckingThreadThatCannotStartLeavesTheCheckToTheMainThread) {
    RunningProgram updater(
        "/usr/bin/prlimit",
        {"--stack=281474976710656", updaterProgram().string(), "--root", installRoot.string()},
        scratch.path());
    const std::string welcome = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(welcome, "") << updater.err();
    pressKey(welcome, "Return");
    const std::string ready = waitForWindow(dialogWidth, dialogHeight, welcome);
    ASSERT_NE(ready, "") << updater.err();
    EXPECT_TRUE(exists("zorvamodremote1.json"));
    pressKey(ready, "Return");
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << updater.err();
    pressStart(window);
    const std::string failure = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(failure, "") << updater.err();
    pressKey(failure, "Return");
    ASSERT_TRUE(waitForNoWindow(dialogWidth, dialogHeight));
    requestClose(window);
    EXPECT_EQ(updater.waitForExit(), 0);
    EXPECT_FALSE(exists("one.bin"));
    EXPECT_NE(readFile(installRoot / "zorvaupdater.log").find(" Ready. Click OK"),
              std::string::npos);
}

} // namespace
} // namespace zorva::test
