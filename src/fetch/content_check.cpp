/*
 * Counts a file's bytes as they come and, where a digest is stated, hashes them, then compares
 * both with the published values. A chunk that would pass the stated size is refused and
 * remembered, so the final verdict still fails.
 */
#include "content_check.h"

#include <string>

namespace zorva {

bool ContentCheck::take(const void* bytes, std::size_t size) {
    if (!takeUnread(size))
        return false;
    if (expected.sha256)
        digest.add(bytes, size);
    return true;
}

bool ContentCheck::takeUnread(std::uint64_t size) {
    // Subtracting cannot wrap, since `received` never passes the stated size, whereas adding could
    // overflow. With 100 stated and 90 received, 10 more fit and 11 are refused.
    if (expected.size && size > *expected.size - received) {
        passedSize = true;
        return false;
    }
    received += size;
    return true;
}

// Needs a stated size, which a refused chunk implies.
Failure ContentCheck::tooLargeFailure() const {
    return Failure(expected.label + " is larger than its published size of " +
                       std::to_string(*expected.size) + " bytes",
                   FailureKind::damagedRelease);
}

std::optional<Failure> ContentCheck::mismatch() {
    // Comes first because `received` leaves out the refused chunk and could even equal the stated
    // size.
    if (passedSize)
        return tooLargeFailure();
    if (expected.size && received != *expected.size)
        return Failure(expected.label + " has " + std::to_string(received) +
                           " bytes, not its published size of " + std::to_string(*expected.size) +
                           " bytes",
                       FailureKind::damagedRelease);
    if (!expected.sha256)
        return std::nullopt;
    const std::string received256 = digest.finishHex();
    if (received256 != *expected.sha256)
        return Failure(expected.label + " has SHA-256 " + received256 + ", not its published " +
                           *expected.sha256,
                       FailureKind::damagedRelease);
    return std::nullopt;
}

void ContentCheck::requireMatch() {
    if (std::optional<Failure> failure = mismatch())
        throw Failure(*failure);
}

} // namespace zorva
