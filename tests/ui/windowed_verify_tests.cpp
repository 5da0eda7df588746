// Windowed --verify and --repair runs of the built program under a private Xvfb, against a
// release served on 127.0.0.1: the progress window shows the check and the repair, and the
// result comes in a dialog. Screenshots stay beside the test program, for a person to look at.
#include "manifest.h"
#include "windowed_run.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

class WindowedVerify : public WindowedRun {
protected:
    void SetUp() override {
        WindowedRun::SetUp();
        publishArchive("base.7z", {{"readme.txt", "read me first"}, {"maps/a.map", "a map"}});
        publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"base.7z"}])");
        publish(contentIndexName,
                contentIndexText({{"readme.txt", 1, 13, sha256OfBytes("read me first")},
                                  {"maps/a.map", 1, 5, sha256OfBytes("a map")}}));
        const ProgramResult installed = update();
        ASSERT_EQ(installed.exitCode, 0) << installed.out;
        writeFile(installRoot / "readme.txt", "damaged");
    }
    void TearDown() override { fs::remove(gate); }

    // Starts the run and presses Start in its progress window; the window's id.
    std::string startInWindow(const std::string& option, std::unique_ptr<RunningProgram>& run) {
        run = std::make_unique<RunningProgram>(
            updaterProgram(), std::vector<std::string>{option, "--root", installRoot.string()},
            scratch.path());
        std::string window = waitForWindow(windowWidth, windowHeight);
        EXPECT_NE(window, "") << run->err();
        pressStart(window);
        return window;
    }

    std::string runLog() const { return readFile(installRoot / "zorvaupdater.log"); }

    const fs::path gate = releaseDir / "base.7z.gate";
    const fs::path shots = fs::current_path();
};

TEST_F(WindowedVerify, TheResultOfACheckComesInADialog) {
    std::unique_ptr<RunningProgram> run;
    const std::string window = startInWindow("--verify", run);
    ASSERT_NE(window, "");
    const std::string result = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(result, "") << run->err();
    saveScreenshot(result, shots / "verify-result.png");
    pressKey(result, "Return");
    EXPECT_EQ(run->waitForExit(), 0);
    EXPECT_NE(runLog().find("[1/1] Differs: readme.txt\n"), std::string::npos) << runLog();
    EXPECT_NE(runLog().find("Checked 2 files, 5 bytes: 0 missing, 1 differing.\n"
                            "Differs: readme.txt\n"),
              std::string::npos)
        << runLog();
    EXPECT_EQ(readFile(installRoot / "readme.txt"), "damaged");
    EXPECT_FALSE(exists("zorvaupdater.next"));
}

// While the modpak is held back, the check's step of the three is behind the bar.
TEST_F(WindowedVerify, TheProgressWindowShowsTheRepairThenItsResult) {
    writeFile(gate, "");
    std::unique_ptr<RunningProgram> run;
    const std::string window = startInWindow("--repair", run);
    ASSERT_NE(window, "");
    ASSERT_TRUE(waitUntil([this] { return requested("GET /base.7z "); })) << run->err();
    const fs::path shot = shots / "repair-fetching.png";
    EXPECT_TRUE(waitUntil([&] {
        saveScreenshot(window, shot);
        return pixelColour(shot, 150, barRow) == green && pixelColour(shot, 330, barRow) != green;
    })) << "a third of the bar, in "
        << shot;
    fs::remove(gate);
    const std::string result = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(result, "") << run->err();
    saveScreenshot(result, shots / "repair-result.png");
    pressKey(result, "Return");
    EXPECT_EQ(run->waitForExit(), 0);
    EXPECT_EQ(readFile(installRoot / "readme.txt"), "read me first");
    EXPECT_NE(runLog().find("Repaired 1 file.\nRepaired: readme.txt\n"), std::string::npos)
        << runLog();
    EXPECT_FALSE(exists("zorvaupdater.next"));
}

} // namespace
} // namespace zorva::test
