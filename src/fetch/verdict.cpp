#include "verdict.h"

namespace zorva {

namespace {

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

// A spliced body that is not what the release states may have been put together from two
// versions of the file under one validator: it is fetched once more, whole. A second
// mismatch fails.
TryOutcome judgeContent(DownloadState& state) {
    std::optional<Failure> mismatch = state.check->mismatch();
    if (!mismatch)
        return TryOutcome{};
    if (!state.spliced || state.startedOverOnMismatch)
        throw Failure(*mismatch);
    state.startedOverOnMismatch = true;
    return TryOutcome{TryEnd::mismatched, mismatch->what(), 0};
}

// Where no verdict decides: 4 to 8 of the precedence below, for what libcurl tells.
TryOutcome judgeResult(const TransferResult& ended, DownloadState& state) {
    if (ended.result == CURLE_OK)
        return state.check ? judgeContent(state) : TryOutcome{};
    const std::string reason = curl_easy_strerror(ended.result);
    if (ended.ranged && ended.result == CURLE_HTTP_RETURNED_ERROR && ended.httpStatus == 416)
        return TryOutcome{TryEnd::rangeRefused, reason, ended.httpStatus};
    if (!ended.partFailed && isPassing(ended.result, ended.httpStatus))
        return TryOutcome{TryEnd::passing, reason,
                          ended.result == CURLE_HTTP_RETURNED_ERROR ? ended.httpStatus : 0};
    throw downloadFailure(
        state.url, reason, ended.result == CURLE_HTTP_RETURNED_ERROR ? ended.httpStatus : 0,
        ended.result == CURLE_WRITE_ERROR ? FailureKind::diskFull : FailureKind::network);
}

} // namespace

bool Verdict::decide(Cause cause, std::string why) {
    if (decided == Cause::none) {
        decided = cause;
        reason = std::move(why);
    }
    return false;
}

bool Verdict::decide(Failure failure) {
    if (decided == Cause::none) {
        decided = Cause::failed;
        ending.emplace(std::move(failure));
    }
    return false;
}

// The first of these that holds decides.
//  1. A failure inside a callback, the size limit, or a redirect the rules refuse ends the
//     download with its failure.
//  2. A response refused for a fault of its own is worth another try, unless the part file
//     did not take all its bytes.
//  3. So is a try that timed out, whatever its part file did.
//  4. A body past its stated size, or a complete body under a statement, is what the content
//     check says: a failure, or (once, for a spliced body) a start over.
//  5. A range the server would not continue, whether our check found it or the server
//     answered 416, starts over at once.
//  6. libcurl's success completes the try.
//  7. libcurl's passing failures are worth another try, unless the part file did not take
//     all its bytes.
//  8. Anything else ends the download with libcurl's text.
// A verdict is decided only by a callback that ended the transfer, by the checks after one that
// libcurl completed, or by libcurl's refusal of a redirect, so no two verdicts of 1 to 5 ever
// meet.
TryOutcome judgeTry(const Verdict& verdict, const TransferResult& ended, DownloadState& state) {
    switch (verdict.cause()) {
    case Cause::failed:
        throw Failure(verdict.failure());
    case Cause::refused:
        if (ended.partFailed)
            return judgeResult(ended, state);
        return TryOutcome{TryEnd::passing, verdict.why(), 0};
    case Cause::timedOut:
        return TryOutcome{TryEnd::passing, verdict.why(), 0};
    case Cause::overStatedSize:
        return judgeContent(state);
    case Cause::rangeRefused:
        return TryOutcome{TryEnd::rangeRefused, curl_easy_strerror(ended.result), ended.httpStatus};
    case Cause::none:
        break;
    }
    return judgeResult(ended, state);
}

} // namespace zorva
