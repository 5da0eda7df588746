#pragma once
// Inside fetch: what ended a try, and the try's outcome, judged from that and from what
// libcurl and the part file told once the transfer had ended.

#include "transfer.h"

#include <curl/curl.h>

#include <optional>
#include <string>

namespace zorva {

// What stopped a try from inside it: a callback that refused what libcurl handed it, or what
// libcurl told once it had returned. The first decision ends the transfer, so nothing after
// it can be the cause: only the first one counts.
class Verdict {
public:
    enum class Cause {
        none,           // libcurl's result decides, and the content check of a complete body
        failed,         // the download ends with `failure()`
        overStatedSize, // more bytes than the stated size: the content check words the failure
        refused,        // the response is unfit for a reason of its own, `why()`: worth another try
        timedOut,       // its body began too late, or came too slowly: worth another try
        rangeRefused    // the server would not continue the part file: start over at once
    };

    // Each decides, unless an earlier decision has, and returns false: the refusal a callback
    // hands libcurl.
    bool decide(Cause cause, std::string why = {});
    bool decide(Failure failure); // Cause::failed

    Cause cause() const { return decided; }
    const std::string& why() const { return reason; }
    const Failure& failure() const { return *ending; }

private:
    Cause decided = Cause::none;
    std::string reason;
    std::optional<Failure> ending;
};
using Cause = Verdict::Cause;

// What the try asked for, and what libcurl and the part file told once the transfer ended.
struct TransferResult {
    bool ranged; // the try continued the part file with a range request
    CURLcode result;
    long httpStatus;
    bool partFailed; // the part file did not take all its bytes
};

// The try's outcome. Throws the failures that end the download at once, and marks in `state`
// a spliced body started over after a mismatch.
TryOutcome judgeTry(const Verdict& verdict, const TransferResult& ended, DownloadState& state);

} // namespace zorva
