// The network road: one self-contained libcurl transfer into a part file, which a rename
// puts in place only when the whole body has arrived and reached the disk.
#include "content_check.h"
#include "fetch.h"
#include "part_file.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zorva {

namespace {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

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

void setTransferOptions(CURL* handle, const std::string& url, std::FILE* part,
                        std::chrono::seconds stallTimeout) {
    (void)curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    (void)curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    (void)curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_WRITEDATA, part);
    (void)curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &std::fwrite);
    (void)curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    (void)curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout.count()));
    (void)curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    (void)curl_easy_setopt(handle, CURLOPT_MAXREDIRS, Downloader::maxRedirects);
}

// Called as bytes arrive; a body that has grown past the limit ends the transfer.
int stopPastLimit(void* limit, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    return static_cast<std::uintmax_t>(received) > *static_cast<const std::uintmax_t*>(limit);
}

// A declared length over the limit is refused before the body comes; a body without one
// is stopped as it grows past it.
void setSizeLimit(CURL* handle, const std::uintmax_t& limit) {
    (void)curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &stopPastLimit);
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &limit);
    (void)curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

// A part file whose bytes are checked against the release's statement as they are written.
struct CheckedPart {
    std::FILE* file;
    ContentCheck& check;
};

std::size_t writeChecked(char* data, std::size_t size, std::size_t count, void* user) {
    auto& part = *static_cast<CheckedPart*>(user);
    const std::size_t bytes = size * count;
    if (!part.check.take(data, bytes))
        return 0;
    return std::fwrite(data, 1, bytes, part.file);
}

void setCheckedWrites(CURL* handle, CheckedPart& part) {
    (void)curl_easy_setopt(handle, CURLOPT_WRITEDATA, &part);
    (void)curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeChecked);
}

std::string failureReason(CURLcode result, const std::optional<std::uintmax_t>& sizeLimit) {
    if (sizeLimit && (result == CURLE_FILESIZE_EXCEEDED || result == CURLE_ABORTED_BY_CALLBACK))
        return "larger than the limit of " + std::to_string(*sizeLimit) + " bytes";
    return curl_easy_strerror(result);
}

// Closing flushes the last buffered block; if that fails the disk did not take the
// body, which is the same outcome as a write that failed during the transfer.
CURLcode closeAfterTransfer(CURLcode transfer, FileHandle file) {
    const bool flushed = std::fclose(file.release()) == 0;
    if (transfer == CURLE_OK && !flushed)
        return CURLE_WRITE_ERROR;
    return transfer;
}

} // namespace

Downloader::Downloader() {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        throw Failure("curl_global_init failed");
}

Downloader::~Downloader() { curl_global_cleanup(); }

void Downloader::downloadFile(const std::string& url, const fs::path& destination,
                              const FetchRules& rules) const {
    CurlHandle handle = createHandle();
    const fs::path part = partPathOf(destination);
    FileHandle file = openPartFile(part);
    if (!file) {
        handle.reset();
        throw Failure("Unable to create file: " + narrowFromPath(part));
    }
    setTransferOptions(handle.get(), url, file.get(), stallTimeout);
    if (rules.sizeLimit)
        setSizeLimit(handle.get(), *rules.sizeLimit);
    std::optional<ContentCheck> check;
    std::optional<CheckedPart> checkedPart;
    if (rules.expected) {
        check.emplace(*rules.expected);
        checkedPart.emplace(CheckedPart{file.get(), *check});
        setCheckedWrites(handle.get(), *checkedPart);
    }
    const CURLcode transfer = curl_easy_perform(handle.get());
    const CURLcode result = closeAfterTransfer(transfer, std::move(file));
    handle.reset();
    try {
        if (check && (result == CURLE_OK || check->tooLarge()))
            check->requireMatch();
        if (result != CURLE_OK)
            throw Failure("Download failed for " + url + ": " +
                          failureReason(result, rules.sizeLimit));
    } catch (const Failure&) {
        removeQuietly(part);
        throw;
    }
    putInPlace(part, destination);
}

} // namespace zorva
