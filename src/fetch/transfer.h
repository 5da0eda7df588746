#pragma once
// Inside fetch: one try of a download, and what carries over from one try to the next.

#include "content_check.h"
#include "fetch.h"
#include "system_proxy.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zorva {

// One download across its tries.
struct DownloadState {
    DownloadState(const std::string& address, const fs::path& destination,
                  const FetchRules& fetchRules);

    const std::string& url;
    const FetchRules& rules;
    fs::path part;
    fs::path resumeRecord;
    fs::path folder;  // whose file system keeps the disk reserve
    std::string what; // names the download when the disk is short
    // The system's proxy for the URL, asked once for all the tries.
    std::optional<SystemProxy> proxy;
    // Over every byte of the part file, the ones kept from an earlier try or run included.
    std::optional<ContentCheck> check;
    // Bytes in the part file that the next try continues after, given a validator.
    std::uint64_t kept = 0;
    // Of the response that began the body in the part file; empty when it gave none.
    std::string validator;
    // The whole body's length as that response told it, when it did.
    std::optional<std::uint64_t> fullLength;
    // A try continued after bytes an earlier try or an earlier run wrote.
    bool spliced = false;
    // A spliced body that did not match the statement was started over: the next mismatch fails.
    bool startedOverOnMismatch = false;
};

struct TrySettings {
    std::chrono::seconds stallTimeout;
    std::uint64_t rateLimit; // bytes per second; 0 for none
    const TransferNotes& notes;
    const TransferEvents& events;
};

enum class TryEnd {
    complete,     // the whole body is in the part file
    passing,      // failed for a reason that may pass: worth another try
    rangeRefused, // the server would not continue the part file: start over at once
    mismatched    // a spliced body is not the stated content: start over at once, once
};

struct TryOutcome {
    TryEnd end = TryEnd::complete;
    std::string reason;  // libcurl's text, or ours, for a failed try
    long httpStatus = 0; // the status of an HTTP error
};

// "Download failed for <url>: <reason>", the address shown without its user information: a
// serverRefused failure for an HTTP error status, else one of `kind`.
Failure downloadFailure(const std::string& url, const std::string& reason, long httpStatus,
                        FailureKind kind = FailureKind::network);

// One try: continues the part file after `kept` bytes when there are some and a validator,
// else starts it over. Its final response must begin its body within the stall time-out of
// the try's start, redirects included. Throws the failures that end the download at once:
// everything that is neither complete nor passing, worded as Downloader::downloadFile documents.
TryOutcome runTry(DownloadState& state, const TrySettings& settings);

} // namespace zorva
