// One libcurl transfer into the part file: a fresh body, or the rest of one continued with
// a range request that the first response's validator guards. Its callbacks, and what libcurl
// tells once it has returned, decide what stopped it, its verdict; verdict.cpp judges the
// outcome.
#include "transfer.h"
#include "part_file.h"
#include "response.h"
#include "resume_record.h"
#include "transfer_options.h"
#include "verdict.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace zorva {

namespace {

// How much of the disk reserve a body of unknown length makes sure of at a time.
const std::uint64_t reserveStepBytes = std::uint64_t{1000} * 1000;

class Try {
public:
    Try(DownloadState& downloadState, const TrySettings& trySettings)
        : state(downloadState), settings(trySettings),
          ranged(state.kept > 0 && !state.validator.empty()),
          deadline(std::chrono::steady_clock::now() + settings.stallTimeout) {}

    TryOutcome run();

    static std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<Try*>(user)->response.read(std::string(data, size * count));
        return size * count;
    }

    static std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
        return static_cast<Try*>(user)->write(data, size * count);
    }

    // libcurl calls it as bytes arrive and about once a second while none do, so a deadline
    // passes, and a caller that gives up is heard, even during a stall. The final response
    // must begin its body within the stall time-out of the try's start (connection, redirects
    // and headers included); after that the body must keep above the floor.
    static int tellProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        Try& self = *static_cast<Try*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (self.begun ? self.fellBelowTheFloor(now) : now >= self.deadline) {
            (void)self.verdict.decide(Cause::timedOut,
                                      curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
            return 1;
        }
        const auto& progress = self.state.rules.progress;
        return !progress || progress(self.state.kept + self.written, self.expectedTotal()) ? 0 : 1;
    }

private:
    bool refuseOverLimit();
    bool fellBelowTheFloor(std::chrono::steady_clock::time_point now);
    void openPart();
    bool takes(const char* data, std::size_t size);
    std::size_t write(const char* data, std::size_t size);
    template <typename Step>
    bool withoutThrowing(Step step);
    bool beginBody();
    bool continuesPart();
    const char* rangeFault() const;
    void startOver();
    void guardDiskSpace();
    void keepReserveFor(std::size_t size);
    void recordValidator();
    CURLcode finishBody(CURLcode transfer);
    void noteRefusedRedirect(CURL* handle, CURLcode transfer);
    TransferResult closeAfterTransfer(CURLcode transfer, long httpStatus);
    std::uint64_t expectedTotal() const;

    DownloadState& state;
    const TrySettings& settings;
    const bool ranged;
    // The final response's body must have begun by then.
    const std::chrono::steady_clock::time_point deadline;
    FileOwner file;
    Response response;
    Verdict verdict;
    bool begun = false;
    bool reserveAsItComes = false;
    std::uint64_t reserved = 0; // of the body's bytes, when the reserve is kept as they come
    std::uint64_t written = 0;
    // The body is measured against the floor in whole windows of the stall time-out.
    std::optional<std::chrono::steady_clock::time_point> floorWindowStart;
    std::uint64_t writtenAtFloorWindowStart = 0;
};

// A manifest that is known to be larger than its limit is abandoned before it fills the disk.
bool Try::refuseOverLimit() {
    return verdict.decide(downloadFailure(
        state.url, "larger than the limit of " + std::to_string(*state.rules.sizeLimit) + " bytes",
        0, FailureKind::damagedRelease));
}

// libcurl's own low-speed check judges the speed of the last few seconds, which a sender
// that pauses between bursts keeps above the floor while it brings far less on the whole;
// each whole window of the stall time-out must bring the floor's worth of bytes.
bool Try::fellBelowTheFloor(std::chrono::steady_clock::time_point now) {
    if (!floorWindowStart) {
        floorWindowStart = now;
        writtenAtFloorWindowStart = written;
        return false;
    }
    if (now - *floorWindowStart < settings.stallTimeout)
        return false;
    const auto floorBytes = static_cast<std::uint64_t>(floorBytesPerSecond) *
                            static_cast<std::uint64_t>(settings.stallTimeout.count());
    if (written - writtenAtFloorWindowStart < floorBytes)
        return true;
    floorWindowStart = now;
    writtenAtFloorWindowStart = written;
    return false;
}

void Try::openPart() {
    if (!ranged)
        startOver();
    else
        file = openPartFileToContinue(state.part);
    if (!file)
        throw fileFailure("create", state.part);
}

// The part file, and the check of its bytes, begin again from nothing.
void Try::startOver() {
    file.reset();
    file = openPartFile(state.part);
    state.kept = 0;
    state.spliced = false;
    state.fullLength.reset();
    if (state.rules.expected)
        state.check.emplace(*state.rules.expected);
}

// libcurl's callbacks must not throw; the failure waits until the transfer has ended.
template <typename Step>
bool Try::withoutThrowing(Step step) {
    try {
        return step();
    } catch (const std::exception& raised) {
        return verdict.decide(asFailure(raised));
    }
}

// Whether the try takes these bytes of the body; when not, the verdict says why.
bool Try::takes(const char* data, std::size_t size) {
    if (!begun && !withoutThrowing([this] { return beginBody(); }))
        return false;
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && state.kept + written + size > *limit)
        return refuseOverLimit();
    if (response.status == 206 && state.kept + written + size > response.range->total)
        return verdict.decide(Cause::refused, "partial body longer than its Content-Range");
    if (reserveAsItComes && !withoutThrowing([&] {
            keepReserveFor(size);
            return true;
        }))
        return false;
    if (state.check && !state.check->take(data, size))
        return verdict.decide(Cause::overStatedSize);
    return true;
}

std::size_t Try::write(const char* data, std::size_t size) {
    if (!takes(data, size))
        return 0;
    const std::size_t count = std::fwrite(data, 1, size, file.get());
    written += count;
    return count;
}

// What makes a 206 unfit to continue the part file with its body; null when it fits. Its
// Content-Range, "bytes <start>-<end>/<total>" in decimal, must start at the part file's end
// and end the file, its total must be the stated size and the length the part was begun under
// (each when known), and its Content-Length (when given) must be the range's.
const char* Try::rangeFault() const {
    if (!response.range)
        return "missing or malformed Content-Range";
    const ContentRange& range = *response.range;
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (range.start != state.kept || range.end + 1 != range.total ||
        (expected && expected->size && range.total != *expected->size) ||
        (state.fullLength && range.total != *state.fullLength))
        return "misplaced Content-Range";
    if (response.length && *response.length != range.end - range.start + 1)
        return "Content-Length does not match Content-Range";
    return nullptr;
}

// A 206 continues the part file only under the validator it was begun under, and only at
// its end: anything else would splice another file's bytes, or the same bytes twice, into it.
// A 206 under another validator (a server that ignores If-Range) starts over at once with a
// plain request, none of its body written; an unfit one fails the try as a passing one.
bool Try::continuesPart() {
    if (ranged && response.validator() != state.validator)
        return verdict.decide(Cause::rangeRefused);
    if (const char* unfit = rangeFault())
        return verdict.decide(Cause::refused, unfit);
    if (!ranged)
        return true;
    state.spliced = true;
    if (settings.notes)
        settings.notes("Resuming " + withoutCredentials(state.url) + " from byte " +
                       std::to_string(state.kept));
    if (settings.events) {
        TransferEvent event;
        event.kind = TransferEvent::Kind::resume;
        event.fromByte = state.kept;
        settings.events(event);
    }
    return true;
}

// Decides, once the final response's headers are in, where its body goes; false ends the
// try without taking a byte of it. A server that answers a range with the whole body starts
// the body over in the same part file.
bool Try::beginBody() {
    begun = true;
    if (response.lengthMalformed)
        return verdict.decide(Cause::refused, "malformed Content-Length");
    if (response.status == 206) {
        if (!continuesPart())
            return false;
    } else if (ranged) {
        if (response.status != 200)
            return verdict.decide(Cause::rangeRefused);
        startOver();
        if (!file)
            throw fileFailure("create", state.part);
    }
    guardDiskSpace();
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && response.length && *response.length > *limit - std::min(*limit, state.kept))
        return refuseOverLimit();
    if (state.kept == 0) {
        state.fullLength = response.status == 206 ? response.range->total : response.length;
        recordValidator();
    }
    return true;
}

// The whole file's length, as far as the statement or the response tells it; 0 when unknown.
std::uint64_t Try::expectedTotal() const {
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (expected && expected->size)
        return *expected->size;
    return begun && response.length ? state.kept + *response.length : 0;
}

// When the size to come is known (the stated size, else the server's length) the reserve is
// made sure of before the body's first byte; when it is unknown, a megabyte at a time as the
// bytes arrive.
void Try::guardDiskSpace() {
    std::optional<std::uint64_t> toCome = response.length;
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (expected && expected->size)
        toCome = *expected->size - std::min(*expected->size, state.kept);
    if (toCome)
        requireDiskSpace(state.folder, *toCome, state.what);
    reserveAsItComes = !toCome;
}

void Try::keepReserveFor(std::size_t size) {
    while (written + size > reserved) {
        requireDiskSpace(state.folder, reserveStepBytes, state.what);
        reserved += reserveStepBytes;
    }
}

// Before the body's first byte, so that a run killed at any point after it finds the
// record of what its part file holds.
void Try::recordValidator() {
    state.validator = response.validator();
    if (state.validator.empty())
        removeEntirely(state.resumeRecord);
    else
        writeResumeRecord(state.resumeRecord, ResumeRecord{state.url, state.validator});
}

// What the callbacks cannot see: an empty body never reaches the write callback, and a 206
// whose body ends by closing the connection may end before the range does.
CURLcode Try::finishBody(CURLcode transfer) {
    if (transfer != CURLE_OK)
        return transfer;
    if (!begun && !withoutThrowing([this] { return beginBody(); }))
        return CURLE_WRITE_ERROR;
    if (response.status == 206 && response.range && state.kept + written != response.range->total)
        (void)verdict.decide(Cause::refused, "partial body shorter than its Content-Range");
    return transfer;
}

// libcurl refuses a redirect to a scheme it may not follow as an unsupported protocol, the
// address it would have followed then being the effective one.
void Try::noteRefusedRedirect(CURL* handle, CURLcode transfer) {
    if (transfer != CURLE_UNSUPPORTED_PROTOCOL || !state.rules.httpsRedirectsOnly)
        return;
    long redirects = 0;
    char* address = nullptr;
    (void)curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    (void)curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
    if (redirects > 0 && address != nullptr)
        (void)verdict.decide(downloadFailure(
            state.url, "redirected to " + withoutCredentials(address) + ", not HTTPS", 0));
}

// Closing flushes the last buffered block; if that fails the disk did not take the body. A
// part file that could not take all its bytes is not worth continuing. What the modpak loop
// applies reaches the disk before it is recorded; a download alone need not wait for that.
TransferResult Try::closeAfterTransfer(CURLcode transfer, long httpStatus) {
    if (!file)
        return TransferResult{ranged, transfer, httpStatus, true};
    const bool partFailed = !closeFile(std::move(file));
    if (transfer == CURLE_OK && partFailed)
        transfer = CURLE_WRITE_ERROR;
    return TransferResult{ranged, transfer, httpStatus, partFailed};
}

TryOutcome Try::run() {
    CurlHandle handle = createHandle();
    openPart();
    const CurlList headers = setTryOptions(
        handle.get(), state, settings,
        TryCallbacks{&Try::takeHeader, &Try::takeBody, &Try::tellProgress, this}, ranged);
    const CURLcode transfer = finishBody(curl_easy_perform(handle.get()));
    noteRefusedRedirect(handle.get(), transfer);
    long httpStatus = 0;
    (void)curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
    const TransferResult ended = closeAfterTransfer(transfer, httpStatus);
    handle.reset();
    state.kept += written;
    return judgeTry(verdict, ended, state);
}

} // namespace

DownloadState::DownloadState(const std::string& address, const fs::path& destination,
                             const FetchRules& fetchRules)
    : url(address), rules(fetchRules), part(partFileOf(destination)),
      resumeRecord(resumeRecordPathOf(part)),
      folder(destination.has_parent_path() ? destination.parent_path() : fs::path(".")),
      what(rules.expected ? rules.expected->label : narrowFromPath(destination.filename())),
      proxy(systemProxyFor(url)) {
    if (rules.expected)
        check.emplace(*rules.expected);
}

Failure downloadFailure(const std::string& url, const std::string& reason, long httpStatus,
                        FailureKind kind) {
    FailureDetails details;
    details.httpStatus = httpStatus;
    return Failure("Download failed for " + withoutCredentials(url) + ": " + reason,
                   httpStatus != 0 ? FailureKind::serverRefused : kind, std::move(details));
}

TryOutcome runTry(DownloadState& state, const TrySettings& settings) {
    return Try(state, settings).run();
}

} // namespace zorva
