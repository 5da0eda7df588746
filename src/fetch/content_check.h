#pragma once
// The check of a file's bytes against what its release states, fed as they are written.

#include "fetch.h"
#include "trust.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorva {

class ContentCheck {
public:
    explicit ContentCheck(const ExpectedContent& statement) : expected(statement) {}

    // Counts and digests the bytes; false, taking none, when they would pass the stated size.
    bool take(const void* bytes, std::size_t size);
    // Bytes kept from an earlier transfer need reading only when a digest is stated;
    // otherwise they are counted unread, with the same answer as take.
    bool needsBytes() const { return expected.sha256.has_value(); }
    bool takeUnread(std::uint64_t size);
    // The failure that tells how the whole file differs from what was stated; call once, at
    // the end.
    std::optional<Failure> mismatch();
    void requireMatch();

    Failure tooLargeFailure() const;

private:
    const ExpectedContent& expected;
    Sha256 digest;
    std::uint64_t received = 0;
    bool passedSize = false;
};

} // namespace zorva
