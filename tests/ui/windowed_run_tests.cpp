// Whole windowed runs of the built program under a private Xvfb, against a release
// served on 127.0.0.1.
#include "windowed_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zorva::test {
namespace {

const char* const manifests[] = {"zorvaconfigremote.json", "zorvafile.json",
                                 "zorvamodremote1.json"};

// Accepts the welcome and the "Ready" questions; the progress window's id.
std::string acceptBothQuestions(const RunningProgram& updater) {
    const std::string welcome = waitForWindow(dialogWidth, dialogHeight);
    EXPECT_NE(welcome, "") << updater.err();
    pressKey(welcome, "Return");
    const std::string ready = waitForWindow(dialogWidth, dialogHeight, welcome);
    EXPECT_NE(ready, "") << updater.err();
    pressKey(ready, "Return");
    return waitForWindow(windowWidth, windowHeight);
}

TEST_F(WindowedRun, CancelAtTheWelcomeEndsWithZeroBeforeAnyFetch) {
    const auto updater = startUpdater();
    const std::string welcome = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(welcome, "") << updater->err();
    clickCancel(welcome);
    EXPECT_EQ(updater->waitForExit(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WindowedRun, CancelAtReadyEndsWithZeroAndLeavesTheManifests) {
    publish("one.bin", "modpak one");
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"one.bin"}])");
    const auto updater = startUpdater();
    const std::string welcome = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(welcome, "") << updater->err();
    pressKey(welcome, "Return");
    const std::string ready = waitForWindow(dialogWidth, dialogHeight, welcome);
    ASSERT_NE(ready, "") << updater->err();
    clickCancel(ready);
    EXPECT_EQ(updater->waitForExit(), 0);
    for (const char* manifest : manifests)
        EXPECT_TRUE(exists(manifest)) << manifest;
    EXPECT_FALSE(exists("one.bin"));
    EXPECT_FALSE(exists("zorvamodlocal.json"));
}

TEST_F(WindowedRun, SuccessHidesTheWindowAndEndsAfterTheFinalDialog) {
    publishArchive("seven.7z", {{"data/a.txt", "from the archive"}});
    publish("nine.bin", "single file modpak");
    publish("zorvamodremote1.json",
            R"([{"modPakNum":7,"name":"seven.7z"},{"modPakNum":9,"name":"nine.bin"}])");
    const auto updater = startUpdater();
    const std::string window = acceptBothQuestions(*updater);
    ASSERT_NE(window, "") << updater->err();
    pressStart(window);

    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "") << updater->err();
    EXPECT_TRUE(waitForNoWindow(windowWidth, windowHeight));
    EXPECT_EQ(readFile(installRoot / "data" / "a.txt"), "from the archive");
    EXPECT_EQ(readFile(installRoot / "nine.bin"), "single file modpak");
    EXPECT_FALSE(exists("seven.7z"));
    for (const char* manifest : manifests)
        EXPECT_FALSE(exists(manifest)) << manifest;
    EXPECT_EQ(readFile(installRoot / "zorvamodlocal.json"),
              R"([{"modPakNum":7,"name":"seven.7z"},{"modPakNum":9,"name":"nine.bin"}])");

    EXPECT_FALSE(updater->hasEnded()) << "the final dialog waits for the user";
    pressKey(final, "Return");
    EXPECT_EQ(updater->waitForExit(), 0);
    EXPECT_EQ(updater->out(), "");
    EXPECT_EQ(updater->err(), "");
}

TEST_F(WindowedRun, FailedModPakIsShownAndStartCanTryAgain) {
    publish("zorvamodremote1.json", R"([{"modPakNum":3,"name":"late.bin"}])");
    const auto updater = startUpdater();
    const std::string window = acceptBothQuestions(*updater);
    ASSERT_NE(window, "") << updater->err();
    pressStart(window);

    const std::string failure = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(failure, "") << updater->err();
    EXPECT_TRUE(requested("GET /late.bin "));
    EXPECT_FALSE(exists("zorvamodlocal.json"));
    pressKey(failure, "Return");
    ASSERT_TRUE(waitForNoWindow(dialogWidth, dialogHeight));

    publish("late.bin", "published at last");
    pressStart(window);
    const std::string final = waitForWindow(dialogWidth, dialogHeight, failure);
    ASSERT_NE(final, "") << updater->err();
    EXPECT_EQ(readFile(installRoot / "late.bin"), "published at last");
    pressKey(final, "Return");
    EXPECT_EQ(updater->waitForExit(), 0);
}

TEST_F(WindowedRun, ClosingTheWindowMidDownloadEndsWithZero) {
    // The server sends a few bytes of this modpak and then nothing more.
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"stall?bytes=10"}])");
    const auto updater = startUpdater();
    const std::string window = acceptBothQuestions(*updater);
    ASSERT_NE(window, "") << updater->err();
    pressStart(window);
    ASSERT_TRUE(waitUntil([this] { return requested("GET /stall?bytes=10 "); }));

    requestClose(window);
    EXPECT_EQ(updater->waitForExit(), 0);
    EXPECT_FALSE(exists("zorvamodlocal.json"));
    EXPECT_FALSE(exists("stall?bytes=10"));
}

// While a modpak downloads, its bytes move the bar from the step's own place towards the
// next step: half the download of the only modpak fills about 1.25 of 2 steps.
TEST_F(WindowedRun, TheBarFollowsTheBytesOfASlowDownload) {
    const std::string name = "slow/6000000?chunk=100000&delay=0.1";
    fs::create_directories(installRoot / "slow");
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":")" + name + R"("}])");
    const auto updater = startUpdater();
    const std::string window = acceptBothQuestions(*updater);
    ASSERT_NE(window, "") << updater->err();
    pressStart(window);

    const fs::path part = installRoot / (name + ".part");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(part) && fs::file_size(part) >= 3000000; }));
    // Step 1 of 2 alone fills the bar to about column 260, the whole download to about 326.
    const fs::path shot = scratch / "mid-download.png";
    EXPECT_TRUE(waitUntil([&] {
        saveScreenshot(window, shot);
        return pixelColour(shot, 275, barRow) == green && pixelColour(shot, 330, barRow) != green;
    })) << "the bar between the steps, in "
        << shot;

    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "") << updater->err();
    pressKey(final, "Return");
    EXPECT_EQ(updater->waitForExit(), 0);
    EXPECT_EQ(fs::file_size(installRoot / name), 6000000u);
}

// The filled part of the bar, from the screenshot: the bar's inside runs from column 128 to
// 392, and fills from the left.
double barFraction(const fs::path& shot) {
    constexpr int barStart = 128;
    constexpr int barEnd = 392;
    int filled = barStart;
    int empty = barEnd + 1;
    while (empty - filled > 1) {
        const int middle = (filled + empty) / 2;
        (pixelColour(shot, middle, barRow) == green ? filled : empty) = middle;
    }
    return static_cast<double>(empty - barStart) / (barEnd + 1 - barStart);
}

// With a source folder the archive is copied, then unpacked; stopped mid-unpack, the bar
// stands between its step (1 of 2) and about as far as the files unpacked so far reach. The
// 7-Zip tool lists an archive's folders before its files, and the many folders, which carry
// no data, never fill the bar ahead of the unpacking. The screenshot stays beside the test
// program.
TEST_F(WindowedRun, TheSourceDirBarMidUnpackFollowsTheUnpacking) {
    const std::size_t files = 2000;
    const TempDir staging;
    std::string bytes(50000, 'm');
    for (std::size_t index = 0; index < files; ++index) {
        bytes.replace(0, 8, std::to_string(10000000 + index));
        const std::string name = std::to_string(index);
        writeFile(staging / "maps" / name / (name + ".map"), bytes);
    }
    fs::create_directories(releaseDir);
    const ProgramResult packed =
        runProgram("/usr/bin/7zz",
                   {"a", "-bso0", "-bsp0", "-m0=Copy", (releaseDir / "maps.7z").string(), "maps"},
                   staging.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":"maps.7z"}])");
    RunningProgram updater(updaterProgram(),
                           {"--root", installRoot.string(), "--source-dir", releaseDir.string()},
                           scratch.path());
    const std::string window = acceptBothQuestions(updater);
    ASSERT_NE(window, "") << updater.err();
    pressStart(window);

    const auto unpacked = [&] {
        std::error_code error;
        std::size_t count = 0;
        for (fs::recursive_directory_iterator entry(installRoot / "maps", error), end;
             !error && entry != end; entry.increment(error))
            count += entry->is_regular_file() ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return unpacked() >= files / 4; }));
    updater.pause();
    const std::size_t done = unpacked();
    ASSERT_LT(done, files) << "the unpacking ended before the test could stop it";
    const fs::path shot = fs::current_path() / "source-dir-mid-unpack.png";
    saveScreenshot(window, shot);
    const double bar = barFraction(shot);
    // The window may lag behind the unpacking; the reader runs ahead of the files written by
    // what it has read but not yet written, well under a tenth of this archive.
    const double reached = static_cast<double>(done) / files + 0.1;
    EXPECT_GE(bar, 0.5 - 1.0 / 264) << shot;
    EXPECT_LE(bar, (1.5 + reached / 2) / 2)
        << done << " of " << files << " files unpacked, in " << shot;
    updater.resume();

    const std::string final = waitForWindow(dialogWidth, dialogHeight);
    ASSERT_NE(final, "") << updater.err();
    pressKey(final, "Return");
    EXPECT_EQ(updater.waitForExit(), 0);
    EXPECT_EQ(unpacked(), files);
}

// Without a display a windowed run cannot even ask its first question.
TEST(WindowedRunWithoutDisplay, FailsWithAMessageOnStandardError) {
    unsetenv("DISPLAY");
    TempDir root;
    writeFile(root / "zorvaconfig.json", clientConfig("http://127.0.0.1:9/"));
    const ProgramResult result =
        runProgram(updaterProgram(), {"--root", root.path().string()}, root.path(), 60);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Can't open display", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
}

} // namespace
} // namespace zorva::test
