// One libcurl transfer into the part file: a fresh body, or the rest of one continued with
// a range request that the first response's validator guards.
#include "transfer.h"
#include "part_file.h"
#include "response.h"
#include "resume_record.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace zorva {

namespace {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

const long connectTimeoutSeconds = 10;
// The slowest body worth waiting for, held over the whole stall time-out: slower than this a
// modpak of a few hundred megabytes would take days.
const long floorBytesPerSecond = 1024;
// How much of the disk reserve a body of unknown length makes sure of at a time.
const std::uint64_t reserveStepBytes = std::uint64_t{1000} * 1000;
// Fewer, larger reads from the socket. The part file keeps the C runtime's own buffer:
// a large one made the page-cache writes slower, not faster.
const long receiveBufferBytes = 512L * 1024L;

CurlHandle createHandle() {
    CurlHandle handle(curl_easy_init());
    if (!handle)
        throw Failure("Unable to initialize CURL");
    return handle;
}

void setProxy(CURL* handle, const SystemProxy& proxy) {
    (void)curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.noProxy.c_str());
}

void setTransferOptions(CURL* handle, const std::string& url, const TrySettings& settings) {
    // libcurl copies the text.
    const std::string userAgent = updaterIdentity();
    (void)curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    (void)curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    (void)curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, floorBytesPerSecond);
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                           static_cast<long>(settings.stallTimeout.count()));
    (void)curl_easy_setopt(handle, CURLOPT_MAXREDIRS, Downloader::maxRedirects);
    // libcurl holds a cap only with reads of its own size: with the larger buffer a 4 MiB/s
    // cap let 24 MB through in 0.4 s (libcurl 7.88).
    if (settings.rateLimit == 0) {
        (void)curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    } else {
        (void)curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                               static_cast<curl_off_t>(settings.rateLimit));
    }
}

bool isPassing(CURLcode result, long httpStatus) {
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY: // libcurl's own refusal of a Content-Length, among others
        return true;
    case CURLE_HTTP_RETURNED_ERROR:
        return (httpStatus >= 500 && httpStatus <= 599) || httpStatus == 408 || httpStatus == 429;
    default:
        return false;
    }
}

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
    // passes, and a caller that gives up is heard, even during a stall.
    static int tellProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        Try& self = *static_cast<Try*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (self.begun ? self.fellBelowTheFloor(now) : now >= self.deadline) {
            self.deadlinePassed = true;
            return 1;
        }
        const auto& progress = self.state.rules.progress;
        return !progress || progress(self.state.kept + self.written, self.expectedTotal()) ? 0 : 1;
    }

private:
    bool fellBelowTheFloor(std::chrono::steady_clock::time_point now);
    void openPart();
    void setProgress(CURL* handle);
    void setRange(CURL* handle, CurlList& headers) const;
    std::size_t write(const char* data, std::size_t size);
    template <typename Step>
    bool withoutThrowing(Step step);
    bool beginBody();
    bool continuesPart();
    bool refuse(const char* reason);
    const char* rangeFault() const;
    void startOver();
    void guardDiskSpace();
    void keepReserveFor(std::size_t size);
    void recordValidator();
    CURLcode closeAfterTransfer(CURLcode transfer);
    void requirePartComplete();
    void noteRefusedRedirect(CURL* handle, CURLcode transfer);
    std::uint64_t expectedTotal() const;
    TryOutcome judge(CURLcode result, long httpStatus);
    TryOutcome judgeContent();

    DownloadState& state;
    const TrySettings& settings;
    const bool ranged;
    // The final response's body must have begun by then.
    const std::chrono::steady_clock::time_point deadline;
    FileOwner file;
    Response response;
    bool begun = false;
    bool deadlinePassed = false;
    bool rangeRefused = false;
    bool limitPassed = false;
    std::optional<std::string> refusedRedirect; // the address a refused redirect led to
    bool diskFailed = false;
    bool reserveAsItComes = false;
    std::uint64_t reserved = 0;     // of the body's bytes, when the reserve is kept as they come
    const char* fault = nullptr;    // why the response was refused, when the try may pass
    std::optional<Failure> failure; // raised inside a callback, thrown once libcurl returns
    std::uint64_t written = 0;
    // The body is measured against the floor in whole windows of the stall time-out.
    std::optional<std::chrono::steady_clock::time_point> floorWindowStart;
    std::uint64_t writtenAtFloorWindowStart = 0;
};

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

// Installed always: the deadline needs it, whether or not the caller follows the progress.
void Try::setProgress(CURL* handle) {
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Try::tellProgress);
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    (void)curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

void Try::setRange(CURL* handle, CurlList& headers) const {
    const std::string from = std::to_string(state.kept) + "-";
    (void)curl_easy_setopt(handle, CURLOPT_RANGE, from.c_str());
    headers.reset(curl_slist_append(nullptr, ("If-Range: " + state.validator).c_str()));
    (void)curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
}

// libcurl's callbacks must not throw; the failure waits until the transfer has ended.
template <typename Step>
bool Try::withoutThrowing(Step step) {
    try {
        return step();
    } catch (const std::exception& raised) {
        failure.emplace(asFailure(raised));
        return false;
    }
}

std::size_t Try::write(const char* data, std::size_t size) {
    if (!begun && !withoutThrowing([this] { return beginBody(); }))
        return 0;
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && state.kept + written + size > *limit) {
        limitPassed = true;
        return 0;
    }
    if (response.status == 206 && state.kept + written + size > response.range->total) {
        fault = "partial body longer than its Content-Range";
        return 0;
    }
    if (reserveAsItComes && !withoutThrowing([&] {
            keepReserveFor(size);
            return true;
        }))
        return 0;
    if (state.check && !state.check->take(data, size))
        return 0;
    const std::size_t count = std::fwrite(data, 1, size, file.get());
    written += count;
    return count;
}

// A try that fails for a reason of the response's own, without a byte of its body.
bool Try::refuse(const char* reason) {
    fault = reason;
    return false;
}

// What makes a 206 unfit to continue the part file with its body; null when it fits.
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
bool Try::continuesPart() {
    if (ranged && response.validator() != state.validator) {
        rangeRefused = true;
        return false;
    }
    if (const char* unfit = rangeFault())
        return refuse(unfit);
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
// try without taking a byte of it.
bool Try::beginBody() {
    begun = true;
    if (response.lengthMalformed)
        return refuse("malformed Content-Length");
    if (response.status == 206) {
        if (!continuesPart())
            return false;
    } else if (ranged) {
        if (response.status != 200) {
            rangeRefused = true;
            return false;
        }
        startOver();
        if (!file)
            throw fileFailure("create", state.part);
    }
    guardDiskSpace();
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && response.length && *response.length > *limit - std::min(*limit, state.kept)) {
        limitPassed = true;
        return false;
    }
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

// When the size to come is unknown the reserve is made sure of as the bytes arrive.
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

// Closing flushes the last buffered block; if that fails the disk did not take the body. A
// part file that could not take all its bytes is not worth continuing. What the modpak loop
// applies reaches the disk before it is recorded; a download alone need not wait for that.
CURLcode Try::closeAfterTransfer(CURLcode transfer) {
    if (!file) {
        diskFailed = true;
        return transfer;
    }
    diskFailed = !closeFile(std::move(file));
    if (transfer == CURLE_OK && diskFailed)
        return CURLE_WRITE_ERROR;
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
        refusedRedirect = withoutCredentials(address);
}

// A 206 whose body ends by closing the connection may end before the range does.
void Try::requirePartComplete() {
    if (response.status == 206 && response.range && state.kept + written != response.range->total)
        fault = "partial body shorter than its Content-Range";
}

TryOutcome Try::run() {
    CurlHandle handle = createHandle();
    try {
        openPart();
    } catch (const Failure&) {
        handle.reset();
        throw;
    }
    setTransferOptions(handle.get(), state.url, settings);
    if (state.proxy)
        setProxy(handle.get(), *state.proxy);
    (void)curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &Try::takeHeader);
    (void)curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, this);
    (void)curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Try::takeBody);
    (void)curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, this);
    setProgress(handle.get());
    if (state.rules.httpsRedirectsOnly)
        (void)curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    CurlList headers;
    if (ranged)
        setRange(handle.get(), headers);
    CURLcode transfer = curl_easy_perform(handle.get());
    // An empty body never reaches the write callback.
    if (transfer == CURLE_OK && !begun && !withoutThrowing([this] { return beginBody(); }))
        transfer = CURLE_WRITE_ERROR;
    if (transfer == CURLE_OK)
        requirePartComplete();
    noteRefusedRedirect(handle.get(), transfer);
    long httpStatus = 0;
    (void)curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
    const CURLcode result = closeAfterTransfer(transfer);
    handle.reset();
    state.kept += written;
    return judge(result, httpStatus);
}

TryOutcome Try::judge(CURLcode result, long httpStatus) {
    if (failure)
        throw Failure(*failure);
    if (limitPassed)
        throw downloadFailure(state.url,
                              "larger than the limit of " +
                                  std::to_string(*state.rules.sizeLimit) + " bytes",
                              0, FailureKind::damagedRelease);
    if (fault && !diskFailed)
        return TryOutcome{TryEnd::passing, fault, 0};
    if (deadlinePassed)
        return TryOutcome{TryEnd::passing, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), 0};
    if (state.check && (result == CURLE_OK || state.check->tooLarge())) {
        TryOutcome content = judgeContent();
        if (content.end != TryEnd::complete)
            return content;
    }
    if (result == CURLE_OK)
        return TryOutcome{};
    const std::string reason = refusedRedirect ? "redirected to " + *refusedRedirect + ", not HTTPS"
                                               : std::string(curl_easy_strerror(result));
    if (rangeRefused || (ranged && result == CURLE_HTTP_RETURNED_ERROR && httpStatus == 416))
        return TryOutcome{TryEnd::rangeRefused, reason, httpStatus};
    if (!diskFailed && isPassing(result, httpStatus))
        return TryOutcome{TryEnd::passing, reason,
                          result == CURLE_HTTP_RETURNED_ERROR ? httpStatus : 0};
    throw downloadFailure(state.url, reason,
                          result == CURLE_HTTP_RETURNED_ERROR ? httpStatus : 0,
                          result == CURLE_WRITE_ERROR ? FailureKind::diskFull
                                                      : FailureKind::network);
}

// A spliced body that is not what the release states may have been put together from two
// versions of the file under one validator: it is fetched once more, whole.
TryOutcome Try::judgeContent() {
    std::optional<Failure> mismatch = state.check->mismatch();
    if (!mismatch)
        return TryOutcome{};
    if (!state.spliced || state.startedOverOnMismatch)
        throw Failure(*mismatch);
    state.startedOverOnMismatch = true;
    return TryOutcome{TryEnd::mismatched, mismatch->what(), 0};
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
