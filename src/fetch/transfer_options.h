#pragma once
// Inside fetch: the libcurl handle of one try, and every option a try sets on it.

#include "transfer.h"

#include <curl/curl.h>

#include <memory>

namespace zorva {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// The slowest body worth waiting for, held over the whole stall time-out: slower than this a
// modpak of a few hundred megabytes would take days.
constexpr long floorBytesPerSecond = 1024;

// Throws "Unable to initialize CURL".
CurlHandle createHandle();

// What libcurl calls during one try, each with `data`.
struct TryCallbacks {
    curl_write_callback header;
    curl_write_callback body;
    curl_xferinfo_callback progress;
    void* data;
};

// Sets every option of one try: what to fetch and how patiently, the proxy, the callbacks, and,
// when `ranged`, the range after the part file's `kept` bytes under its validator. The result
// holds the request headers libcurl refers to: it must outlive the transfer.
CurlList setTryOptions(CURL* handle, const DownloadState& state, const TrySettings& settings,
                       const TryCallbacks& callbacks, bool ranged);

} // namespace zorva
