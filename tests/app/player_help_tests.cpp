// The lines a windowed run shows beside a failure and during a transfer's troubles.
#include "player_help.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const fs::path logFile = "/games/zorva/zorvaupdater.log";
const std::string details = " Details are in /games/zorva/zorvaupdater.log";

TEST(FailureHint, TellsWhatToDoForEachKindOfFailure) {
    TempDir disk;
    fs::create_directories(disk / "data");
    const std::string folder = disk.path().string();
    const struct {
        std::string message;
        std::string hint;
    } cases[] = {
        {"Not enough disk space for unpacking maps.7z: 1,300 MB needed, counting 256 MB kept "
         "free, and 1,250 MB free on " +
             folder + "/data/a.txt",
         "Free 50 MB on " + folder + "/data, then try again."},
        {"Not enough disk space for Modpak two.pak: 257 MB needed, counting 256 MB kept free, "
         "and 256 MB free on " +
             folder,
         "Free 1 MB on " + folder + ", then try again."},
        {"Download failed for http://127.0.0.1:8/a.7z: Failed writing received data to "
         "disk/application",
         "Free some disk space, then try again."},
        {"Download failed for http://127.0.0.1:8/a.7z: HTTP response code said error",
         "Check your connection, or try again later."},
        {"Modpak base.7z has SHA-256 " + std::string(64, 'a') + ", not its published " +
             std::string(64, 'b'),
         "The release is damaged: tell the server's operator."},
        {"Release refused: zorvafile.json has serial 3, lower than 4 seen before",
         "The release is damaged: tell the server's operator."},
        {"Unable to read archive entry: truncated", "The release is damaged: tell the server's "
                                                    "operator."},
        {"rename: Permission denied: \"/g/a.part\", \"/g/a\"", "Close the game, then try again."},
        {"Unable to write file: /g/zorvamodlocal.json", "Close the game, then try again."},
        {"Zorva Updater needs an update! Grab the latest and try again.",
         "Ask the server's operator for the latest updater."},
        {"Another Zorva Updater is already updating this installation. Let it finish, then try "
         "again.",
         "Let the other updater finish, then try again."},
        {"Unable to initialize libarchive",
         "Try again later; if it keeps failing, tell the server's operator."},
    };
    for (const auto& row : cases)
        EXPECT_EQ(failureHint(row.message, logFile), row.hint + details) << row.message;
}

// A new updater was on offer, but this one lives outside the installation and stays: only
// the message of a missing updater is told otherwise.
TEST(FailureHint, TellsAnUpdaterOutsideTheInstallationWhyItStays) {
    EXPECT_EQ(
        failureHint("Zorva Updater needs an update! Grab the latest and try again.", logFile, true),
        "This updater lives outside the installation folder, so it does not replace "
        "itself: run the one in the installation folder, or install the latest one by "
        "hand." +
            details);
    EXPECT_EQ(failureHint("Unable to write file: /g/zorvamodlocal.json", logFile, true),
              "Close the game, then try again." + details);
}

TransferEvent retryAfter(long httpStatus, const std::string& reason, int pauseMs, int nextTry) {
    TransferEvent event;
    event.httpStatus = httpStatus;
    event.reason = reason;
    event.pause = std::chrono::milliseconds(pauseMs);
    event.nextTry = nextTry;
    return event;
}

TransferEvent resumedFrom(std::uint64_t byte) {
    TransferEvent event;
    event.kind = TransferEvent::Kind::resume;
    event.fromByte = byte;
    return event;
}

TEST(TransferNotice, SaysWhatHappenedAndWhatComesNext) {
    struct Case {
        TransferEvent event;
        std::string text;
    };
    const std::vector<Case> cases = {
        {retryAfter(503, "", 3600, 2), "Server error 503, trying again in 4 s (2 of 4)"},
        {retryAfter(0, "Timeout was reached", 400, 4),
         "Timeout was reached, trying again in 1 s (4 of 4)"},
        {retryAfter(500, "", 2000, 3), "Server error 500, trying again in 2 s (3 of 4)"},
        {resumedFrom(5'390'000), "Resuming the download from 5.3 MB"},
        {resumedFrom(12), "Resuming the download from 0.0 MB"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(transferNoticeText(row.event), row.text);
}

} // namespace
} // namespace zorva::test
