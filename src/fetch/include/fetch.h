#pragma once
// Bringing one published file to a local path: over HTTP(S) through a part file, or
// by copying it from a local source directory. Only a whole file that keeps its rules ever
// stands at the destination; an interrupted download is continued by the next one. Every
// address in a message or a note is shown without its user information.

#include "common.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zorva {

// What a release states about a published file's content.
struct ExpectedContent {
    std::string label;                 // names the file in messages: "Modpak base.7z"
    std::optional<std::uint64_t> size; // bytes
    std::optional<std::string> sha256; // 64 lower-case hexadecimal digits
};

// What a fetched file is held to; by default it is taken as it comes.
struct FetchRules {
    // A manifest: abandoned as soon as it is known to be larger, before it fills the disk.
    std::optional<std::uintmax_t> sizeLimit;
    // A modpak whose entry states its content: checked on the bytes as they are written,
    // so the checked bytes are the applied bytes. More bytes than the stated size end the
    // transfer at once; a file of another size or digest is never put in place.
    std::optional<ExpectedContent> expected;
    // Told, as the body arrives, how many bytes have come of how many (0 when the server does
    // not say); returning false abandons the transfer, which then fails. A copy from a source
    // directory is told too: a checked one chunk by chunk, any other once it is done; it is
    // never abandoned.
    std::function<bool(std::uint64_t received, std::uint64_t expected)> progress = nullptr;
    // A file that nothing but the road vouches for: a redirect is followed only to an https://
    // address; one to any other scheme is never followed and ends the download at once, with
    // the reason "redirected to <address>, not HTTPS".
    bool httpsRedirectsOnly = false;
};

// Receives one line of text for each retry and each resumed transfer, as it happens:
// "Retrying <url> in <seconds> s after try <k> of 4: <reason>", where the reason is libcurl's
// text, "HTTP status <code>" or one of downloadFile's reasons for a response it refuses, and
// "Resuming <url> from byte <n>". URLs appear without any user name or password. Called on the
// downloading thread; a note that throws ends the download with its message.
using TransferNotes = std::function<void(const std::string& line)>;

// The same retries and resumed transfers as the notes, as facts a player can be told about.
struct TransferEvent {
    enum class Kind { retry, resume };
    Kind kind = Kind::retry;
    long httpStatus = 0;                // a retry after this HTTP status; 0 for any other reason
    std::string reason;                 // a retry's reason when it is not an HTTP status
    std::chrono::milliseconds pause{0}; // how long until the retry
    int nextTry = 0;                    // the retry's number, of maxTries
    std::uint64_t fromByte = 0;         // where a resumed transfer continues
};
// Called on the downloading thread, beside the note of the same event; it must not throw.
using TransferEvents = std::function<void(const TransferEvent& event)>;

// The files an unfinished download keeps beside its destination: the bytes received so far,
// and the record that lets a later run continue them.
fs::path partFileOf(const fs::path& destination);
fs::path resumeRecordOf(const fs::path& destination);

// Owns libcurl's process-wide initialisation for its lifetime; downloads go through it.
class Downloader {
public:
    // Throws "curl_global_init failed".
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads `url` to `destination` through `destination` + ".part"; only a complete,
    // successful transfer that keeps the rules replaces the destination. A download that ends,
    // successfully or not, leaves neither the part file nor its record, `destination` +
    // ".part.resume", behind (a failed rename keeps the complete part file); an interrupted
    // run leaves both, and a later download of the same URL continues them when the server
    // confirms they still hold its file. At most `maxRedirects` redirects are followed.
    //
    // A try that fails for a reason that may pass (refused or reset connection, time-out,
    // stall, a body cut short, HTTP 5xx, 408, 429, a reply libcurl finds malformed, a
    // Content-Length that is not a plain decimal number, a partial answer that does not fit
    // the part file) is followed by another, up to `maxTries` tries, after pauses of about 1, 2
    // and 4 seconds; every other failure ends the download at once. Every try ends in bounded
    // time: its final response must begin its body within the stall time-out of the try's
    // start, and a body slower than 1,024 bytes per second over the stall time-out is a stall.
    //
    // Stated content is checked over every byte. The destination's file system must keep its
    // reserve (requireDiskSpace; the expected content's label, else the destination's file
    // name, names it) before the body is written, or as it is written when its size is
    // unknown. Every <url> in a failure or a note is shown without its user information.
    // libcurl follows http_proxy, https_proxy, all_proxy and no_proxy; on Windows, when none of
    // them is set, the download goes through the proxy of the user's system settings.
    //
    // Throws "Unable to initialize CURL", "Unable to create file: <part path>",
    // "Download failed for <url>: <reason>" (the last try's: libcurl's text, or one of the
    // reasons a response is refused for: "misplaced Content-Range", "missing or malformed
    // Content-Range", "Content-Length does not match Content-Range", "partial body shorter
    // than its Content-Range", "partial body longer than its Content-Range", "malformed
    // Content-Length"),
    // "Download failed for <url>: larger than the limit of <limit> bytes",
    // "<label> is larger than its published size of <size> bytes",
    // "<label> has <received> bytes, not its published size of <size> bytes",
    // "<label> has SHA-256 <received>, not its published <sha256>", "Not enough disk space
    // for ...", or the "rename" file-system failure. "Download failed for <url>: ..." is
    // serverRefused, with the status, after an HTTP error status, diskFull when the part file
    // could not be written, network otherwise, and damagedRelease past the size limit; the
    // content failures are damagedRelease; the disk space failure is diskSpace.
    void downloadFile(const std::string& url, const fs::path& destination,
                      const FetchRules& rules = {}) const;

    // A redirect loop would otherwise be followed for ever.
    static constexpr long maxRedirects = 10;
    // Tries of one transfer: with the stall time-out of 60 s a try that never brings 1,024
    // bytes per second ends within about 2 min (1 min for its body to begin, 1 min of the
    // floor), so a download that keeps failing ends within about 8 min 15 s with the pauses.
    static constexpr int maxTries = 4;

    // A final response that has not begun its body this long after its try began, or a
    // transfer slower than 1,024 bytes per second for this long, is abandoned.
    void setStallTimeout(std::chrono::seconds timeout) { stallTimeout = timeout; }
    // The pause before the first retry, before its random factor; each later one doubles.
    void setRetryPause(std::chrono::milliseconds first) { firstRetryPause = first; }
    // Holds each transfer to this many bytes per second; 0, the default, holds none. The run
    // downloads one file at a time, so this caps the whole run. A cap below twice the floor of
    // the stall time-out would make every transfer a stall: slowestRateLimit is the lowest.
    void setRateLimit(std::uint64_t bytesPerSecond) { rateLimit = bytesPerSecond; }
    static constexpr std::uint64_t slowestRateLimit = std::uint64_t{2} * 1024;
    void setTransferNotes(TransferNotes notes) { transferNotes = std::move(notes); }
    void setTransferEvents(TransferEvents events) { transferEvents = std::move(events); }

private:
    std::chrono::seconds stallTimeout{60};
    std::chrono::milliseconds firstRetryPause{1000};
    std::uint64_t rateLimit = 0;
    TransferNotes transferNotes;
    TransferEvents transferEvents;
};

// Puts the published file at `destination`. With a source directory the file of the
// same name (the destination's last component) is copied from there, unless it already is
// the destination file, and the url is not used; otherwise it is downloaded. Expected
// content is checked on either road; a copy that is checked goes through the part file.
// Throws "Local source file not found: <source>", the "exists" and "copy_file"
// file-system failures, "Unable to open file: <source>", "Unable to create file: <part>",
// "Unable to write file: <part>" (fileInUse), the content failures of downloadFile, or
// whatever downloadFile throws.
void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination, const FetchRules& rules = {});

} // namespace zorva
