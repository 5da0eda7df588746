// The lines a windowed run shows beside a failure and during a transfer's troubles.
#include "player_help.h"
#include "program_texts.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const fs::path logFile = "/games/zorva/zorvaupdater.log";
// Begins with a space because it is glued to the end of each expected hint, directly after the
// full stop.
const std::string details = " Details are in /games/zorva/zorvaupdater.log";

// The amount and the folder travel in the details; the message ends in "..." because the hint is
// not drawn from its wording.
Failure lackingSpace(std::uintmax_t shortMegabytes, const fs::path& folder) {
    FailureDetails lacking;
    lacking.shortMegabytes = shortMegabytes;
    lacking.folder = folder;
    return Failure("Not enough disk space for unpacking maps.7z: ...", FailureKind::diskSpace,
                   lacking);
}

// The status is carried only in the details, as the message text does not contain it.
Failure refusedWith(long httpStatus) {
    FailureDetails answered;
    answered.httpStatus = httpStatus;
    return Failure("Download failed for http://127.0.0.1:8/a.7z: HTTP response code said error",
                   FailureKind::serverRefused, answered);
}

TEST(FailureHint, TellsWhatToDoForEachKindOfFailure) {
    // Amounts are expected with grouped thousands, so 1250 reads "1,250 MB". A disk that filled up
    // during a write carries no amount or folder, so its hint names neither. The rows that pass no
    // kind expect the general advice.
    const struct {
        Failure failure;
        std::string hint;
    } cases[] = {
        {lackingSpace(50, "/games/zorva/data"), "Free 50 MB on /games/zorva/data, then try again."},
        {lackingSpace(1'250, "/games"), "Free 1,250 MB on /games, then try again."},
        {Failure("Download failed for http://127.0.0.1:8/a.7z: Failed writing received data to "
                 "disk/application",
                 FailureKind::diskFull),
         "Free some disk space, then try again."},
        {refusedWith(503), "Check your connection, or try again later."},
        {Failure("Download failed for http://127.0.0.1:1/a.7z: Couldn't connect to server",
                 FailureKind::network),
         "Check your connection, or try again later."},
        {Failure("Release refused: zorvafile.json has serial 3, lower than 4 seen before",
                 FailureKind::damagedRelease),
         "The release is damaged: tell the server's operator."},
        {Failure("Unable to write file: /g/zorvamodlocal.json", FailureKind::fileInUse),
         "Close the game, then try again."},
        {Failure(outdated, FailureKind::outdatedUpdater),
         "Ask the server's operator for the latest updater."},
        {Failure(anotherUpdater, FailureKind::anotherUpdater),
         "Let the other updater finish, then try again."},
        {Failure("Unable to initialize libarchive"),
         "Try again later; if it keeps failing, tell the server's operator."},
        // The words of a message never decide: only its kind does.
        {Failure("Download failed for http://127.0.0.1:8/a.7z: No space left on device"),
         "Try again later; if it keeps failing, tell the server's operator."},
    };
    for (const auto& row : cases)
        EXPECT_EQ(failureHint(row.failure, logFile), row.hint + details) << row.failure.what();
}

// A new updater was on offer, but this one lives outside the installation and stays: only
// the message of a missing updater is told otherwise.
TEST(FailureHint, TellsAnUpdaterOutsideTheInstallationWhyItStays) {
    // Uses the same message text as the outdatedUpdater row above; only the kind differs, and it
    // alone brings the other hint.
    EXPECT_EQ(failureHint(Failure(outdated, FailureKind::updaterOutsideRoot), logFile),
              "This updater lives outside the installation folder, so it does not replace "
              "itself: run the one in the installation folder, or install the latest one by "
              "hand." +
                  details);
}

// Leaves the event's kind at its default, which the expected texts treat as a retry. A status of 0
// stands for no server answer, and then the reason is shown instead.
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
    // Pauses are rounded up to whole seconds: 3600 ms reads 4 s, 400 ms reads 1 s and 2000 ms
    // stays 2 s, so a short wait never shows as 0. Sizes are cut, not rounded, to one decimal of a
    // million bytes: 5,390,000 is 5.39 and reads 5.3 MB, while 12 bytes read 0.0 MB.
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
