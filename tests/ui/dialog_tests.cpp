/*
 * Starts a separate driver program on a virtual display, finds its dialog by size, dismisses it as
 * a user would and compares what the program printed. answerOf carries one dialog through that
 * whole course, so every table case gets a fresh process while sharing the display of its test.
 * The layout test does the same steps itself, because it has to measure and photograph the window
 * before closing it.
 */
#include "test_support.h"
#include "updater_windows.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorva::test {
namespace {

const fs::path driver = ZORVA_UI_DRIVER;

class DialogTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and destroys it after the body, so the display
    // outlives the programs that the body starts.
    VirtualDisplay display;
    TempDir scratch;
};

// A way to end a dialog: the name labels failures, and the action receives the window that
// waitForWindow found.
struct Dismissal {
    std::string name;
    std::function<void(const std::string& window)> act;
};

const Dismissal pressEnter{"Enter", [](const std::string& w) { pressKey(w, "Return"); }};
const Dismissal pressEscape{"Escape", [](const std::string& w) { pressKey(w, "Escape"); }};
const Dismissal closeWindow{"close", [](const std::string& w) { requestClose(w); }};

// Runs the driver in `mode`, waits for its dialog, dismisses it and returns what it printed.
std::string answerOf(const std::string& mode, const Dismissal& dismissal) {
    RunningProgram program(
        driver, {mode, "Welcome to Zorva. Click OK to synchronize your files with the latest."});
    const std::string window = waitForWindow(dialogWidth, dialogHeight);
    EXPECT_NE(window, "") << mode << " dialog never appeared; stderr: " << program.err();
    // The expectation above does not stop the function, and an ASSERT cannot be used where a value
    // is returned. The empty answer then fails the caller's comparison too.
    if (window.empty())
        return "";
    dismissal.act(window);
    // Waiting for the exit first means that the output is complete when it is read.
    EXPECT_EQ(program.waitForExit(), 0) << mode << " / " << dismissal.name << ": " << program.err();
    return program.out();
}

TEST_F(DialogTest, ConfirmIsTrueOnlyForOkOrEnter) {
    const Dismissal clickOk{"click OK", [](const std::string& w) { clickAt(w, 130, 131); }};
    const Dismissal clickCancel{"click Cancel", [](const std::string& w) { clickAt(w, 330, 131); }};
    const struct {
        Dismissal dismissal;
        std::string expected;
    } cases[] = {
        {pressEnter, "answer OK\n"},      {clickOk, "answer OK\n"},
        {clickCancel, "answer Cancel\n"}, {pressEscape, "answer Cancel\n"},
        {closeWindow, "answer Cancel\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerOf("confirm", c.dismissal), c.expected) << c.dismissal.name;
}

TEST_F(DialogTest, InformEndsTheSameWayHoweverItIsDismissed) {
    // The single button sits in the middle, 230 of 460 pixels across, unlike the OK of the confirm
    // dialog at 130.
    const Dismissal clickOk{"click OK", [](const std::string& w) { clickAt(w, 230, 131); }};
    for (const Dismissal& dismissal : {clickOk, pressEnter, pressEscape, closeWindow})
        EXPECT_EQ(answerOf("inform", dismissal), "dismissed\n") << dismissal.name;
}

// A long message wraps inside the fixed dialog; the buttons stay where they belong.
TEST_F(DialogTest, LongMessageKeepsTheDialogSizeAndLayout) {
    std::string message = "Download failed for http://127.0.0.1/";
    // Adds over 1,000 characters, far more than a line of the dialog can hold.
    for (int i = 0; i < 40; ++i)
        message += "a-very-long-modpak-name-" + std::to_string(i) + " ";
    RunningProgram program(driver, {"confirm", message});
    const std::string window = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(window, "") << program.err();
    const WindowGeometry geometry = geometryOf(window);
    EXPECT_EQ(geometry.width, dialogWidth);
    EXPECT_EQ(geometry.height, dialogHeight);

    const fs::path shot = scratch / "confirm.png";
    saveScreenshot(window, shot);
    const std::string png = readFile(shot);
    // A PNG starts with 8 signature bytes, 4 of chunk length and 4 of chunk type, then the width
    // and height, 4 big-endian bytes each, which end at byte 24. 0x01cc is 460 and 0xaa is 170.
    // The expected string is given its length because it contains zero bytes.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x01\xcc\0\0\0\xaa", 8))
        << "PNG is not 460 x 170";

    // The same spot hits Cancel under a short message, so the answer shows that the button has not
    // moved.
    clickAt(window, 330, 131);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(program.out(), "answer Cancel\n");
}

} // namespace
} // namespace zorva::test
