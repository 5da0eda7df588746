#pragma once
// What a release folder's signatures state, read for the release tool's own comparisons: the
// serial an operator must raise, and the time a statement runs out.

#include "common.h"
#include "trust.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorva {

// The statement of the signature beside `document` in the folder (its "<name>.minisig"),
// read from its trusted comment without verifying it: the folder is the operator's own
// earlier release. Nothing when there is no signature or it states no serial.
std::optional<Statement> statementBeside(const fs::path& releaseDir, const std::string& document);

// The highest serial that the signatures of the folder's manifests state; nothing when none
// does.
std::optional<std::uint64_t> highestSerialIn(const fs::path& releaseDir);

// An expiry as the operator gives it: an RFC 3339 time, a date (midnight UTC), or a duration
// from `now` in days, hours or weeks ("30d", "12h", "2w"). Throws "Invalid expiry: <text> ..."
// for any other text, for a time at or before `now` (every client would refuse the release at
// once) and for one past the year 9999 (no statement can name it).
std::int64_t expiryFrom(const std::string& text, std::int64_t now);

} // namespace zorva
