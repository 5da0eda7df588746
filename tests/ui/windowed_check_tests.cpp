// The status window of a windowed run while it checks for updates, against a release
// served on 127.0.0.1 whose manifests are held back. Screenshots stay beside the test
// program, for a person to look at.
#include "served_release.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

constexpr int dialogWidth = 460;
constexpr int dialogHeight = 170;
constexpr int statusWidth = 380;
constexpr int statusHeight = 110;

void clickStatusCancel(const std::string& status) { clickAt(status, 310, 82); }

class WindowedCheck : public testing::Test, protected ServedRelease {
protected:
    void SetUp() override {
        writeFile(installRoot / "zorvaconfig.json",
                  R"({"os":"x","url":")" + server.url() + R"(","zorvaVersion":3})");
        publish("zorvaconfigremote.json", R"({"os":"x","url":"x","zorvaVersion":3})");
        publish("zorvafile.json", "[]");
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

    bool requested(const std::string& requestLineStart) const {
        for (const std::string& request : server.requests()) {
            if (request.rfind(requestLineStart, 0) == 0)
                return true;
        }
        return false;
    }

    const fs::path gate = releaseDir / "zorvaconfigremote.json.gate";
    const fs::path shots = fs::current_path();
    VirtualDisplay display;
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

} // namespace
} // namespace zorva::test
