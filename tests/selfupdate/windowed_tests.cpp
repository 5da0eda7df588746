// Whole windowed runs under a private Xvfb: the player is asked before the updater replaces
// itself; OK lets the new one take its place and carry the update through its own windows,
// Cancel ends the run as an updater without an offer does.
#include "offered_updater.h"
#include "windowed_run.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorva::test {
namespace {

class WindowedSelfUpdate : public testing::Test, protected OfferedUpdater {
protected:
    void SetUp() override { signRelease(); }

    std::unique_ptr<RunningProgram> startUpdater() const { return startWindowed(installed, *this); }

    // Accepts the welcome; the question about the new updater.
    std::string replacementQuestion(const RunningProgram& updater) {
        const std::string first = waitForWindow(dialogWidth, dialogHeight);
        EXPECT_NE(first, "") << updater.err();
        pressKey(first, "Return");
        std::string asked = waitForWindow(dialogWidth, dialogHeight, first);
        EXPECT_NE(asked, "") << updater.err();
        return asked;
    }

    VirtualDisplay display;
};

TEST_F(WindowedSelfUpdate, OkLetsTheNewUpdaterTakeOverTheRun) {
    const auto updater = startUpdater();
    const std::string asked = replacementQuestion(*updater);
    ASSERT_NE(asked, "");
    pressKey(asked, "Return");
    // The new updater's own welcome, then its questions and window.
    const std::string newWelcome = waitForWindow(dialogWidth, dialogHeight, asked);
    ASSERT_NE(newWelcome, "") << updater->err();
    EXPECT_TRUE(readFile(installed) == newBytes) << "the installed program is not the new one";
    pressKey(newWelcome, "Return");
    const std::string ready = waitForWindow(dialogWidth, dialogHeight, newWelcome);
    ASSERT_NE(ready, "") << updater->err();
    pressKey(ready, "Return");
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << updater->err();
    pressStart(window);
    const std::string final = waitForWindow(dialogWidth, dialogHeight, ready);
    ASSERT_NE(final, "") << updater->err();
    pressKey(final, "Return");
    EXPECT_EQ(updater->waitForExit(), 0);
    EXPECT_EQ(readFile(installRoot / "maps" / "harbour.map"), "first map");
    EXPECT_EQ(updater->err(), "");
}

TEST_F(WindowedSelfUpdate, CancelKeepsTheOldUpdaterAndEndsWithTheUsualMessage) {
    const auto updater = startUpdater();
    const std::string asked = replacementQuestion(*updater);
    ASSERT_NE(asked, "");
    clickCancel(asked);
    const std::string told = waitForWindow(dialogWidth, dialogHeight, asked);
    ASSERT_NE(told, "") << updater->err();
    pressKey(told, "Return");
    EXPECT_EQ(updater->waitForExit(), 1);
    EXPECT_TRUE(readFile(installed) == oldBytes) << "the installed program changed";
    EXPECT_FALSE(exists("zorvaupdater.next"));
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.find("GET /" + newName), std::string::npos) << request;
    const std::string log = readFile(installRoot / "zorvaupdater.log");
    EXPECT_NE(log.find("Answered Cancel"), std::string::npos) << log;
    EXPECT_NE(log.find(outdated), std::string::npos) << log;
}

} // namespace
} // namespace zorva::test
