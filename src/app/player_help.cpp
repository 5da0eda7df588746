#include "player_help.h"

#include <algorithm>
#include <initializer_list>

namespace zorva {
namespace {

const std::uintmax_t bytesPerMegabyte = std::uintmax_t{1000} * 1000;

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// The number just before `unit` at `end`, as the disk space message writes it: "1,234".
std::uintmax_t numberBefore(const std::string& text, std::size_t end) {
    std::uintmax_t number = 0;
    std::uintmax_t scale = 1;
    while (end > 0) {
        const char digit = text[end - 1];
        if (digit >= '0' && digit <= '9') {
            number += static_cast<std::uintmax_t>(digit - '0') * scale;
            scale *= 10;
        } else if (digit != ',') {
            break;
        }
        --end;
    }
    return number;
}

// The folder a space check names, or the one holding the file it names.
std::string folderOf(const std::string& where) {
    try {
        std::error_code error;
        const fs::path path = pathFromNarrow(where);
        return fs::is_directory(path, error) ? where : narrowFromPath(path.parent_path());
    } catch (const Failure&) {
        return where;
    }
}

// A path in a line that must never fail to be made.
std::string pathText(const fs::path& path) {
    try {
        return narrowFromPath(path);
    } catch (const Failure&) {
        return "the installation folder";
    }
}

// From "... <n> MB needed, ... and <m> MB free on <where>": free <n - m> MB on the folder.
std::string diskSpaceHint(const std::string& message) {
    const std::string neededMark = " MB needed";
    const std::string freeMark = " MB free on ";
    const std::size_t needed = message.find(neededMark);
    const std::size_t free = message.rfind(freeMark);
    if (needed == std::string::npos || free == std::string::npos)
        return "Free some disk space, then try again.";
    const std::uintmax_t shortBy =
        numberBefore(message, needed) -
        std::min(numberBefore(message, needed), numberBefore(message, free));
    return "Free " + groupedThousands(std::max<std::uintmax_t>(shortBy, 1)) + " MB on " +
           folderOf(message.substr(free + freeMark.size())) + ", then try again.";
}

std::string whatToDo(const std::string& message, bool updaterOutsideRoot) {
    if (startsWith(message, "Not enough disk space for "))
        return diskSpaceHint(message);
    if (containsAny(message, {"No space left on device", "Failed writing received data"}))
        return "Free some disk space, then try again.";
    if (startsWith(message, "Another Zorva Updater"))
        return "Let the other updater finish, then try again.";
    if (containsAny(message, {"needs an update"}))
        return updaterOutsideRoot
                   ? "This updater lives outside the installation folder, so it does not "
                     "replace itself: run the one in the installation folder, or install the "
                     "latest one by hand."
                   : "Ask the server's operator for the latest updater.";
    if (startsWith(message, "Release refused") || startsWith(message, "Blocked") ||
        startsWith(message, "Invalid signature") || startsWith(message, "Signature of") ||
        startsWith(message, "Trusted comment") || startsWith(message, "Damaged document") ||
        startsWith(message, "Invalid s") || startsWith(message, "Unable to read archive") ||
        startsWith(message, "Unable to open archive") ||
        containsAny(message, {"published size", "has SHA-256", "larger than the limit"}))
        return "The release is damaged: tell the server's operator.";
    if (containsAny(message, {"Permission denied", "Device or resource busy", "being used",
                              "Access is denied"}) ||
        startsWith(message, "Unable to write file"))
        return "Close the game, then try again.";
    if (startsWith(message, "Download failed for ") ||
        startsWith(message, "Unable to fetch the signature of "))
        return "Check your connection, or try again later.";
    return "Try again later; if it keeps failing, tell the server's operator.";
}

std::string wholeSeconds(std::chrono::milliseconds pause) {
    const auto count = (pause.count() + 999) / 1000;
    return std::to_string(count < 1 ? 1 : count) + " s";
}

std::string megabytes(std::uint64_t bytes) {
    // Cut, not rounded, to a tenth: a resumed transfer never claims more than it has.
    const std::uint64_t tenths = bytes / (bytesPerMegabyte / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

} // namespace

std::string failureHint(const std::string& message, const fs::path& logFile,
                        bool updaterOutsideRoot) {
    return whatToDo(message, updaterOutsideRoot) + " Details are in " + pathText(logFile);
}

std::string transferNoticeText(const TransferEvent& event) {
    if (event.kind == TransferEvent::Kind::resume)
        return "Resuming the download from " + megabytes(event.fromByte) + " MB";
    const std::string cause =
        event.httpStatus != 0 ? "Server error " + std::to_string(event.httpStatus) : event.reason;
    return cause + ", trying again in " + wholeSeconds(event.pause) + " (" +
           std::to_string(event.nextTry) + " of " + std::to_string(Downloader::maxTries) + ")";
}

} // namespace zorva
