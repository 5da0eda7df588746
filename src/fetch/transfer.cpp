// One libcurl transfer into the part file: a fresh body, or the rest of one continued with
// a range request that the first response's validator guards.
#include "transfer.h"
#include "part_file.h"
#include "resume_record.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>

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

const char* const userAgent = "zorvaupdater-cpp/3.0";
const long connectTimeoutSeconds = 10;
// Fewer, larger reads from the socket. The part file keeps the C runtime's own buffer:
// a large one made the page-cache writes slower, not faster.
const long receiveBufferBytes = 512L * 1024L;

CurlHandle createHandle() {
    CurlHandle handle(curl_easy_init());
    if (!handle)
        throw Failure("Unable to initialize CURL");
    return handle;
}

void setTransferOptions(CURL* handle, const std::string& url, std::chrono::seconds stallTimeout) {
    (void)curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    (void)curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    (void)curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout.count()));
    (void)curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    (void)curl_easy_setopt(handle, CURLOPT_MAXREDIRS, Downloader::maxRedirects);
}

std::optional<std::uint64_t> numberIn(const std::string& text) {
    std::uint64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop == text.data())
        return std::nullopt;
    return number;
}

bool sameNameNoCase(const std::string& name, const char* expected) {
    return std::equal(name.begin(), name.end(), expected,
                      expected + std::char_traits<char>::length(expected), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// The headers of the latest response; a redirect's, or an interim one's, give way to the next.
struct Response {
    long status = 0;
    std::optional<std::uint64_t> length;
    std::optional<std::uint64_t> rangeStart; // of a 206: "Content-Range: bytes <start>-..."
    std::string etag;
    std::string lastModified;

    // A weak ETag may not guard a range; the date serves in its place.
    std::string validator() const {
        if (!etag.empty() && etag.rfind("W/", 0) != 0)
            return etag;
        return lastModified;
    }

    void read(std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            *this = Response{};
            const std::size_t space = line.find(' ');
            if (space != std::string::npos)
                status = static_cast<long>(numberIn(line.substr(space + 1)).value_or(0));
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            return;
        const std::string name = line.substr(0, colon);
        const std::size_t valueStart = line.find_first_not_of(" \t", colon + 1);
        const std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
        if (sameNameNoCase(name, "Content-Length"))
            length = numberIn(value);
        else if (sameNameNoCase(name, "ETag"))
            etag = value;
        else if (sameNameNoCase(name, "Last-Modified"))
            lastModified = value;
        else if (sameNameNoCase(name, "Content-Range") && value.rfind("bytes ", 0) == 0)
            rangeStart = numberIn(value.substr(6));
    }
};

bool isPassing(CURLcode result, long httpStatus) {
    switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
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
          ranged(state.kept > 0 && !state.validator.empty()) {}

    TryOutcome run();

    static std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<Try*>(user)->response.read(std::string(data, size * count));
        return size * count;
    }

    static std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
        return static_cast<Try*>(user)->write(data, size * count);
    }

    // libcurl calls it as bytes arrive and about once a second while none do, so a caller
    // that gives up is heard even during a stall.
    static int tellProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const Try& self = *static_cast<const Try*>(user);
        return self.state.rules.progress(self.state.kept + self.written, self.expectedTotal()) ? 0
                                                                                               : 1;
    }

private:
    void openPart();
    void setRange(CURL* handle, CurlList& headers) const;
    std::size_t write(const char* data, std::size_t size);
    bool beginBodyInCallback();
    bool beginBody();
    void startOver();
    void guardDiskSpace() const;
    void recordValidator();
    CURLcode closeAfterTransfer(CURLcode transfer);
    std::uint64_t expectedTotal() const;
    TryOutcome judge(CURLcode result, long httpStatus);

    DownloadState& state;
    const TrySettings& settings;
    const bool ranged;
    FileHandle file;
    Response response;
    bool begun = false;
    bool rangeRefused = false;
    bool limitPassed = false;
    bool diskFailed = false;
    std::optional<Failure> failure; // raised inside a callback, thrown once libcurl returns
    std::uint64_t written = 0;
};

void Try::openPart() {
    if (!ranged)
        startOver();
    else
        file = openPartFileToContinue(state.part);
    if (!file)
        throw Failure("Unable to create file: " + narrowFromPath(state.part));
}

// The part file, and the check of its bytes, begin again from nothing.
void Try::startOver() {
    file.reset();
    file = openPartFile(state.part);
    state.kept = 0;
    if (state.rules.expected)
        state.check.emplace(*state.rules.expected);
}

void Try::setRange(CURL* handle, CurlList& headers) const {
    const std::string from = std::to_string(state.kept) + "-";
    (void)curl_easy_setopt(handle, CURLOPT_RANGE, from.c_str());
    headers.reset(curl_slist_append(nullptr, ("If-Range: " + state.validator).c_str()));
    (void)curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
}

// libcurl's callbacks must not throw; the failure waits until the transfer has ended.
bool Try::beginBodyInCallback() {
    try {
        return beginBody();
    } catch (const std::exception& raised) {
        failure.emplace(raised.what());
        return false;
    }
}

std::size_t Try::write(const char* data, std::size_t size) {
    if (!begun && !beginBodyInCallback())
        return 0;
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && state.kept + written + size > *limit) {
        limitPassed = true;
        return 0;
    }
    if (state.check && !state.check->take(data, size))
        return 0;
    const std::size_t count = std::fwrite(data, 1, size, file.get());
    written += count;
    return count;
}

// Decides, once the final response's headers are in, where its body goes; false ends the
// try without taking a byte of it.
bool Try::beginBody() {
    begun = true;
    if (ranged) {
        if (response.status == 206 && response.rangeStart == state.kept) {
            if (settings.notes)
                settings.notes("Resuming " + withoutCredentials(state.url) + " from byte " +
                               std::to_string(state.kept));
        } else if (response.status == 200) {
            startOver();
            if (!file)
                throw Failure("Unable to create file: " + narrowFromPath(state.part));
        } else {
            rangeRefused = true;
            return false;
        }
    }
    guardDiskSpace();
    const std::optional<std::uintmax_t>& limit = state.rules.sizeLimit;
    if (limit && response.length && *response.length > *limit - std::min(*limit, state.kept)) {
        limitPassed = true;
        return false;
    }
    if (state.kept == 0)
        recordValidator();
    return true;
}

// The whole file's length, as far as the statement or the response tells it; 0 when unknown.
std::uint64_t Try::expectedTotal() const {
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (expected && expected->size)
        return *expected->size;
    return begun && response.length ? state.kept + *response.length : 0;
}

void Try::guardDiskSpace() const {
    std::optional<std::uint64_t> toCome = response.length;
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (expected && expected->size)
        toCome = *expected->size - std::min(*expected->size, state.kept);
    if (toCome)
        requireDiskSpace(state.folder, *toCome, state.what);
}

// Before the body's first byte, so that a run killed at any point after it finds the
// record of what its part file holds.
void Try::recordValidator() {
    state.validator = response.validator();
    if (state.validator.empty())
        removeQuietly(state.resumeRecord);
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
    diskFailed = std::fclose(file.release()) != 0;
    if (transfer == CURLE_OK && diskFailed)
        return CURLE_WRITE_ERROR;
    return transfer;
}

TryOutcome Try::run() {
    CurlHandle handle = createHandle();
    try {
        openPart();
    } catch (const Failure&) {
        handle.reset();
        throw;
    }
    setTransferOptions(handle.get(), state.url, settings.stallTimeout);
    (void)curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &Try::takeHeader);
    (void)curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, this);
    (void)curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Try::takeBody);
    (void)curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, this);
    if (state.rules.progress) {
        (void)curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &Try::tellProgress);
        (void)curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, this);
        (void)curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    }
    CurlList headers;
    if (ranged)
        setRange(handle.get(), headers);
    CURLcode transfer = curl_easy_perform(handle.get());
    // An empty body never reaches the write callback.
    if (transfer == CURLE_OK && !begun && !beginBodyInCallback())
        transfer = CURLE_WRITE_ERROR;
    long httpStatus = 0;
    (void)curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
    const CURLcode result = closeAfterTransfer(transfer);
    handle.reset();
    state.kept += written;
    return judge(result, httpStatus);
}

TryOutcome Try::judge(CURLcode result, long httpStatus) {
    if (failure)
        throw Failure(failure->what());
    if (limitPassed)
        throw Failure("Download failed for " + withoutCredentials(state.url) +
                      ": larger than the limit of " + std::to_string(*state.rules.sizeLimit) +
                      " bytes");
    if (state.check && (result == CURLE_OK || state.check->tooLarge()))
        state.check->requireMatch();
    if (result == CURLE_OK)
        return TryOutcome{};
    const std::string reason = curl_easy_strerror(result);
    if (rangeRefused || (ranged && result == CURLE_HTTP_RETURNED_ERROR && httpStatus == 416))
        return TryOutcome{TryEnd::rangeRefused, reason, httpStatus};
    if (!diskFailed && isPassing(result, httpStatus))
        return TryOutcome{TryEnd::passing, reason,
                          result == CURLE_HTTP_RETURNED_ERROR ? httpStatus : 0};
    throw Failure("Download failed for " + withoutCredentials(state.url) + ": " + reason);
}

} // namespace

DownloadState::DownloadState(const std::string& address, const fs::path& destination,
                             const FetchRules& fetchRules)
    : url(address), rules(fetchRules), part(partPathOf(destination)),
      resumeRecord(resumeRecordPathOf(part)),
      folder(destination.has_parent_path() ? destination.parent_path() : fs::path(".")),
      what(rules.expected ? rules.expected->label : narrowFromPath(destination.filename())) {
    if (rules.expected)
        check.emplace(*rules.expected);
}

TryOutcome runTry(DownloadState& state, const TrySettings& settings) {
    return Try(state, settings).run();
}

} // namespace zorva
