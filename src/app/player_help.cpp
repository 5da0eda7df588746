/*
 * Words the short lines a player sees: failureHint picks advice by the failure's kind and adds
 * where the log is, and transferNoticeText describes a resumed or retried transfer. Rounding leans
 * to the cautious side in both figures, with waits rounded up and megabytes cut down.
 */
#include "player_help.h"

namespace zorva {
namespace {

const std::uintmax_t bytesPerMegabyte = std::uintmax_t{1000} * 1000;

// A path in a line that must never fail to be made.
std::string pathText(const fs::path& path) {
    // narrowFromPath can throw a Failure for a path; general words then take its place, so the
    // hint still reaches the player.
    try {
        return narrowFromPath(path);
    } catch (const Failure&) {
        return "the installation folder";
    }
}

std::string diskSpaceHint(const FailureDetails& details) {
    return "Free " + groupedThousands(details.shortMegabytes) + " MB on " +
           pathText(details.folder) + ", then try again.";
}

std::string whatToDo(const Failure& failure) {
    // Only diskSpace reads the failure's details, for the amount and the folder. The kind other
    // leaves the switch for the general advice at the end, as would a kind that has no case here.
    switch (failure.kind()) {
    case FailureKind::diskSpace:
        return diskSpaceHint(failure.details());
    case FailureKind::diskFull:
        return "Free some disk space, then try again.";
    case FailureKind::anotherUpdater:
        return "Let the other updater finish, then try again.";
    case FailureKind::outdatedUpdater:
        return "Ask the server's operator for the latest updater.";
    case FailureKind::updaterOutsideRoot:
        return "This updater lives outside the installation folder, so it does not replace "
               "itself: run the one in the installation folder, or install the latest one by "
               "hand.";
    case FailureKind::damagedRelease:
        return "The release is damaged: tell the server's operator.";
    case FailureKind::fileInUse:
        return "Close the game, then try again.";
    case FailureKind::network:
    case FailureKind::serverRefused:
        return "Check your connection, or try again later.";
    case FailureKind::other:
        break;
    }
    return "Try again later; if it keeps failing, tell the server's operator.";
}

std::string wholeSeconds(std::chrono::milliseconds pause) {
    // Adding 999 rounds up: 1500 ms gives 2499 / 1000 = 2 s. A pause of 0 would give 0 and is
    // shown as 1 s.
    const auto count = (pause.count() + 999) / 1000;
    return std::to_string(count < 1 ? 1 : count) + " s";
}

std::string megabytes(std::uint64_t bytes) {
    // Cut, not rounded, to a tenth: a resumed transfer never claims more than it has.
    const std::uint64_t tenths = bytes / (bytesPerMegabyte / 10);
    // Whole-number arithmetic keeps the cut exact: 5,380,000 bytes are 53 tenths, shown as "5.3".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

} // namespace

std::string failureHint(const Failure& failure, const fs::path& logFile) {
    return whatToDo(failure) + " Details are in " + pathText(logFile);
}

std::string transferNoticeText(const TransferEvent& event) {
    if (event.kind == TransferEvent::Kind::resume)
        return "Resuming the download from " + megabytes(event.fromByte) + " MB";
    // A status of 0 means there is no HTTP error to name, so the event's own reason opens the
    // line.
    const std::string cause =
        event.httpStatus != 0 ? "Server error " + std::to_string(event.httpStatus) : event.reason;
    return cause + ", trying again in " + wholeSeconds(event.pause) + " (" +
           std::to_string(event.nextTry) + " of " + std::to_string(Downloader::maxTries) + ")";
}

} // namespace zorva
