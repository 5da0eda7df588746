// Every libcurl option a try sets, in the order it sets them; the results of setting them are
// not examined.
#include "transfer_options.h"

#include <string>

namespace zorva {

namespace {

const long connectTimeoutSeconds = 10;
// Fewer, larger reads from the socket. The part file keeps the C runtime's own buffer:
// a large one made the page-cache writes slower, not faster.
const long receiveBufferBytes = 512L * 1024L;

void setFetchOptions(CURL* handle, const DownloadState& state, const TrySettings& settings) {
    // libcurl copies the text.
    const std::string userAgent = updaterIdentity();
    (void)curl_easy_setopt(handle, CURLOPT_URL, state.url.c_str());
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

void setProxy(CURL* handle, const SystemProxy& proxy) {
    (void)curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
    (void)curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.noProxy.c_str());
}

// The progress callback is installed always: the try's deadline needs it, whether or not the
// caller follows the progress.
void setCallbacks(CURL* handle, const TryCallbacks& callbacks) {
    (void)curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, callbacks.header);
    (void)curl_easy_setopt(handle, CURLOPT_HEADERDATA, callbacks.data);
    (void)curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, callbacks.body);
    (void)curl_easy_setopt(handle, CURLOPT_WRITEDATA, callbacks.data);
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, callbacks.progress);
    (void)curl_easy_setopt(handle, CURLOPT_XFERINFODATA, callbacks.data);
    (void)curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

CurlList setRange(CURL* handle, const DownloadState& state) {
    const std::string from = std::to_string(state.kept) + "-";
    (void)curl_easy_setopt(handle, CURLOPT_RANGE, from.c_str());
    CurlList headers(curl_slist_append(nullptr, ("If-Range: " + state.validator).c_str()));
    (void)curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    return headers;
}

} // namespace

CurlHandle createHandle() {
    CurlHandle handle(curl_easy_init());
    if (!handle)
        throw Failure("Unable to initialize CURL");
    return handle;
}

CurlList setTryOptions(CURL* handle, const DownloadState& state, const TrySettings& settings,
                       const TryCallbacks& callbacks, bool ranged) {
    setFetchOptions(handle, state, settings);
    if (state.proxy)
        setProxy(handle, *state.proxy);
    setCallbacks(handle, callbacks);
    if (state.rules.httpsRedirectsOnly)
        (void)curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    return ranged ? setRange(handle, state) : CurlList();
}

} // namespace zorva
