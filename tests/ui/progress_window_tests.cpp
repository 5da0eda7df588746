#include "test_support.h"
#include "updater_windows.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace zorva::test {
namespace {

const fs::path driver = ZORVA_UI_DRIVER;
// Inside the bar, where a quarter, a half and all of it is filled.
constexpr int quarterColumn = 140;
constexpr int halfColumn = 240;
constexpr int endColumn = 385;

// The progress driver waits for these files before its "download" ends and before its outcome.
void release(const TempDir& folder, const std::string& name) { writeFile(folder / name, ""); }

class ProgressWindowTest : public testing::Test {
protected:
    VirtualDisplay display;
    TempDir scratch;
    TempDir gates;

    std::string colourAt(const std::string& window, int x, int y) {
        const fs::path shot = scratch / "window.png";
        saveScreenshot(window, shot);
        return pixelColour(shot, x, y);
    }

    bool barShows(const std::string& window, int filledUpTo, int emptyFrom) {
        return waitUntil([&] {
            return colourAt(window, filledUpTo, barRow) == green &&
                   colourAt(window, emptyFrom, barRow) != green;
        });
    }
};

TEST_F(ProgressWindowTest, FailureLeavesStartActiveAndTheNextRunSucceeds) {
    RunningProgram program(driver, {"progress", gates.path().string()});
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << program.err();
    EXPECT_NE(colourAt(window, quarterColumn, barRow), green) << "the bar starts empty";

    pressStart(window);
    ASSERT_TRUE(program.waitForOutput("worker 1 started"));
    // Start is inactive while the worker runs: this click starts nothing.
    pressStart(window);
    EXPECT_TRUE(barShows(window, quarterColumn, halfColumn)) << "step 1 of 4 fills a quarter";

    release(gates, "release-1");
    EXPECT_TRUE(barShows(window, halfColumn, endColumn))
        << "a step without total keeps the maximum of 4";
    release(gates, "finish-1");
    const std::string failure = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(failure, "");
    EXPECT_EQ(waitForWindow(windowWidth, windowHeight), window) << "the window stays on screen";
    pressKey(failure, "Return");
    ASSERT_TRUE(waitForNoWindow(dialogWidth, dialogHeight));
    EXPECT_TRUE(barShows(window, halfColumn, endColumn)) << "the bar keeps the last step";
    EXPECT_EQ(program.out().find("worker 2"), std::string::npos) << program.out();

    pressStart(window);
    ASSERT_TRUE(program.waitForOutput("worker 2 started"))
        << "Start is active again after the failure";
    release(gates, "release-2");
    release(gates, "finish-2");
    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "");
    EXPECT_TRUE(waitForNoWindow(windowWidth, windowHeight))
        << "the progress window is hidden first";
    EXPECT_FALSE(program.hasEnded());
    pressKey(final, "Return");
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.out().find("event loop returned"), std::string::npos);
}

TEST_F(ProgressWindowTest, CancelInTheFailureDialogAlsoMakesStartActive) {
    RunningProgram program(driver, {"progress", gates.path().string()});
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << program.err();
    pressStart(window);
    release(gates, "release-1");
    release(gates, "finish-1");
    const std::string failure = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(failure, "");
    clickAt(failure, 330, 131);
    ASSERT_TRUE(waitForNoWindow(dialogWidth, dialogHeight));
    pressStart(window);
    EXPECT_TRUE(program.waitForOutput("worker 2 started"));
}

// Closing the window, from its title bar or with Escape, ends the process mid-work.
TEST_F(ProgressWindowTest, ClosingMidWorkEndsTheProcessWithStatusZero) {
    const struct {
        std::string name;
        void (*close)(const std::string& window);
    } ways[] = {
        {"close", [](const std::string& w) { requestClose(w); }},
        {"Escape", [](const std::string& w) { pressKey(w, "Escape"); }},
    };
    for (const auto& way : ways) {
        RunningProgram program(driver, {"progress", gates.path().string()});
        const std::string window = waitForWindow(windowWidth, windowHeight);
        ASSERT_NE(window, "") << program.err();
        pressStart(window);
        ASSERT_TRUE(program.waitForOutput("worker 1 started"));
        way.close(window);
        EXPECT_EQ(program.waitForExit(), 0) << way.name;
        EXPECT_EQ(program.out(), "worker 1 started\n") << way.name;
    }
}

// Between steps the bar follows the bytes: a download fills the first half of the way to the
// next step, the unpacking the second. A flood of amounts never costs a step its place.
TEST_F(ProgressWindowTest, BytesMoveTheBarBetweenStepsAndNeverDisplaceOne) {
    RunningProgram program(driver, {"amounts", gates.path().string()});
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << program.err();
    pressStart(window);
    // Step 1 of 2 alone fills half the bar, up to about column 260.
    ASSERT_TRUE(program.waitForOutput("downloading half"));
    EXPECT_TRUE(barShows(window, 275, 320)) << "half the download: 1.25 of 2 steps";
    release(gates, "release-1");
    ASSERT_TRUE(program.waitForOutput("unpacking half"));
    EXPECT_TRUE(barShows(window, 340, endColumn)) << "half the unpacking: 1.75 of 2 steps";
    release(gates, "release-2");
    ASSERT_TRUE(program.waitForOutput("applied"));
    EXPECT_TRUE(waitUntil([&] { return colourAt(window, endColumn, barRow) == green; }))
        << "the step posted behind a flood of amounts arrives";
    release(gates, "finish");
    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "") << program.out();
    pressKey(final, "Return");
    EXPECT_EQ(program.waitForExit(), 0);
}

// The outcome is posted again until FLTK's full queue takes it.
TEST_F(ProgressWindowTest, SuccessReachesTheWindowThroughAFullQueue) {
    RunningProgram program(driver, {"flood"});
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << program.err();
    pressStart(window);
    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "") << program.out();
    EXPECT_TRUE(program.waitForOutput("queue full\n"));
    pressKey(final, "Return");
    EXPECT_EQ(program.waitForExit(), 0);
}

// A thread stack larger than the address space makes every thread creation fail: the
// system's message is shown and Start can be pressed again.
TEST_F(ProgressWindowTest, AWorkerThatCannotStartIsReportedAndStartStaysUsable) {
    const fs::path prlimit = "/usr/bin/prlimit";
    RunningProgram program(
        prlimit, {"--stack=281474976710656", driver.string(), "progress", gates.path().string()});
    const std::string window = waitForWindow(windowWidth, windowHeight);
    ASSERT_NE(window, "") << program.err();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        pressStart(window);
        const std::string message = waitForWindow(dialogWidth, dialogHeight);
        ASSERT_NE(message, "") << "attempt " << attempt;
        pressKey(message, "Return");
        ASSERT_TRUE(waitForNoWindow(dialogWidth, dialogHeight));
    }
    requestClose(window);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.out(), "");
}

} // namespace
} // namespace zorva::test
