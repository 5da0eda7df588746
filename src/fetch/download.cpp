// The network road: tries of one download into a part file, which a rename puts in place
// only when the whole body has arrived.
//
// A retry continues after the bytes already in the part file with a range request, guarded by
// the validator of the response that began the body (a strong ETag, else its Last-Modified);
// what the answer may continue is the try's to decide (transfer.cpp). The pause before each
// retry doubles from the first, each times a random factor from 0.5 to 1.5.
//
// Across runs: once the server has named a validator, and before any body byte is written,
// the try puts the record of the URL and the validator beside the part file. A later download
// of the same URL continues the part file an interrupted run left when both are regular files
// (not links) and the server confirms the validator; otherwise the part file is replaced, and
// a directory at either place is removed with its contents (never through a link). Stated
// content is checked over every byte, the kept ones included.
#include "content_check.h"
#include "fetch.h"
#include "part_file.h"
#include "resume_record.h"
#include "transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace zorva {

namespace {

// Feeds the check with the bytes a part file already holds; false when they do not fit
// the statement or cannot be read.
bool checkKeptBytes(ContentCheck& check, const fs::path& part, std::uint64_t size) {
    if (!check.needsBytes())
        return check.takeUnread(size);
    const FileOwner in = openNativeFile(part, "rb");
    if (!in)
        return false;
    std::array<char, std::size_t{256} * 1024> buffer{};
    std::uint64_t read = 0;
    while (read < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - read));
        const std::size_t count = std::fread(buffer.data(), 1, want, in.get());
        if (count == 0 || !check.take(buffer.data(), count))
            return false;
        read += count;
    }
    return true;
}

// A part file that an interrupted run left of this very URL, with the record of its
// validator, is continued; the server's answer to the range request decides in the end.
void continueEarlierPart(DownloadState& state) {
    if (!isRegularFileItself(state.part))
        return;
    const std::optional<ResumeRecord> record = readResumeRecord(state.resumeRecord);
    if (!record || record->url != state.url)
        return;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(state.part, error);
    if (error || size == 0 || (state.rules.sizeLimit && size > *state.rules.sizeLimit))
        return;
    if (state.check && !checkKeptBytes(*state.check, state.part, size)) {
        state.check.emplace(*state.rules.expected);
        return;
    }
    state.kept = size;
    state.validator = record->validator;
}

void requireSpaceForStatedSize(const DownloadState& state) {
    const std::optional<ExpectedContent>& expected = state.rules.expected;
    if (expected && expected->size)
        requireDiskSpace(state.folder, *expected->size - std::min(*expected->size, state.kept),
                         state.what);
}

std::string secondsText(std::chrono::milliseconds pause) {
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.1f",
                        static_cast<double>(pause.count()) / 1000.0);
    return text.data();
}

// The pause before a retry, cut short when the caller gives the download up.
void pauseBeforeRetry(const std::string& url, const DownloadState& state,
                      std::chrono::milliseconds pause) {
    const auto slice = std::chrono::milliseconds(100);
    for (auto left = pause; left.count() > 0; left -= slice) {
        if (state.rules.progress && !state.rules.progress(state.kept, 0))
            throw downloadFailure(url, "abandoned", 0);
        std::this_thread::sleep_for(std::min(left, slice));
    }
}

std::string reasonForNotes(const TryOutcome& outcome) {
    if (outcome.httpStatus != 0)
        return "HTTP status " + std::to_string(outcome.httpStatus);
    return outcome.reason;
}

void announceRetry(const TrySettings& settings, const std::string& url, int tried,
                   const TryOutcome& outcome, std::chrono::milliseconds pause) {
    if (settings.notes)
        settings.notes("Retrying " + withoutCredentials(url) + " in " + secondsText(pause) +
                       " s after try " + std::to_string(tried) + " of " +
                       std::to_string(Downloader::maxTries) + ": " + reasonForNotes(outcome));
    if (settings.events)
        settings.events(TransferEvent{TransferEvent::Kind::retry, outcome.httpStatus,
                                      outcome.reason, pause, tried + 1, 0});
}

} // namespace

Downloader::Downloader() {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        throw Failure("curl_global_init failed");
}

Downloader::~Downloader() { curl_global_cleanup(); }

void Downloader::downloadFile(const std::string& url, const fs::path& destination,
                              const FetchRules& rules) const {
    DownloadState state(url, destination, rules);
    const TrySettings settings{stallTimeout, rateLimit, transferNotes, transferEvents};
    // Retries of many clients after one outage would otherwise arrive all at once.
    std::minstd_rand random(std::random_device{}());
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    try {
        continueEarlierPart(state);
        requireSpaceForStatedSize(state);
        for (int tried = 1;;) {
            const TryOutcome outcome = runTry(state, settings);
            if (outcome.end == TryEnd::complete)
                break;
            // A refused range, or a spliced body that proved wrong, turns into a plain request
            // at once: the network is fine.
            if (outcome.end == TryEnd::rangeRefused || outcome.end == TryEnd::mismatched) {
                state.kept = 0;
                continue;
            }
            if (tried == maxTries)
                throw downloadFailure(url, outcome.reason, outcome.httpStatus);
            const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
                firstRetryPause * (1 << (tried - 1)) * spread(random));
            announceRetry(settings, url, tried, outcome, pause);
            pauseBeforeRetry(url, state, pause);
            ++tried;
        }
    } catch (const Failure&) {
        removeQuietly(state.part);
        removeEntirely(state.resumeRecord);
        throw;
    }
    removeEntirely(state.resumeRecord);
    putInPlace(state.part, destination);
}

} // namespace zorva
