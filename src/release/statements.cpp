// The statements of a release folder's signatures, as the release tool compares them.
#include "statements.h"
#include "release_files.h"

#include "manifest.h"

#include <sstream>

namespace zorva {
namespace {

const char* const trustedPrefix = "trusted comment: ";

// Gives the first line that starts with the prefix, the prefix cut off. The match is tied to
// position 0, so a line such as "untrusted comment: ..." is passed over.
std::optional<std::string> trustedCommentOf(const std::string& signatureText) {
    std::istringstream lines(signatureText);
    std::string line;
    while (std::getline(lines, line)) {
        // getline takes off only the newline; without this a file with CRLF line ends would leave
        // a carriage return at the end of the comment's last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(trustedPrefix, 0) == 0)
            return line.substr(std::string(trustedPrefix).size());
    }
    return std::nullopt;
}

Failure invalidExpiry(const std::string& text) {
    return Failure("Invalid expiry: " + text +
                   " (give a time such as 2027-06-30T00:00:00Z, a date such as 2027-06-30, or "
                   "a duration such as 30d, 12h or 2w)");
}

std::optional<std::int64_t> durationSeconds(const std::string& text) {
    // The first character that is no digit must be the last one: in "30d" it stands at 2, which is
    // size - 1, while "3x0d" and "300" fail. Seven characters hold the count to 999999, so neither
    // stoll nor the multiplication into seconds can overflow.
    if (text.size() < 2 || text.size() > 7 ||
        text.find_first_not_of("0123456789", 0) != text.size() - 1)
        return std::nullopt;
    const std::int64_t count = std::stoll(text.substr(0, text.size() - 1));
    switch (text.back()) {
    case 'h':
        return count * 3600;
    case 'd':
        return count * 86400;
    case 'w':
        return count * 7 * 86400;
    default:
        return std::nullopt;
    }
}

// The time the text names, with no judgement of it yet.
std::int64_t expiryTime(const std::string& text, std::int64_t now) {
    if (const std::optional<std::int64_t> time = parseRfc3339(text))
        return *time;
    // Ten characters is the length of a date such as 2027-06-30, read as its midnight in UTC. A
    // duration has at most seven, so the two forms cannot be confused.
    if (text.size() == 10)
        if (const std::optional<std::int64_t> date = parseRfc3339(text + "T00:00:00Z"))
            return *date;
    if (const std::optional<std::int64_t> duration = durationSeconds(text))
        return now + *duration;
    throw invalidExpiry(text);
}

} // namespace

std::optional<Statement> statementBeside(const fs::path& releaseDir, const std::string& document) {
    const fs::path signature =
        downloadableFileIn(releaseDir, document + signatureSuffix, signatureSizeLimit);
    if (!pathExists(signature))
        return std::nullopt;
    const std::optional<std::string> comment = trustedCommentOf(readWholeFile(signature));
    if (!comment)
        return std::nullopt;
    // A comment that does not parse counts as no statement, so that highestSerialIn goes on to the
    // other manifests instead of failing.
    try {
        return parseStatement(document, *comment);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> highestSerialIn(const fs::path& releaseDir) {
    std::optional<std::uint64_t> highest;
    // A manifest without a readable statement is skipped: serials 7, none and 9 give 9.
    for (const char* name : publishedManifestNames) {
        const std::optional<Statement> statement = statementBeside(releaseDir, name);
        if (statement && (!highest || statement->serial > *highest))
            highest = statement->serial;
    }
    return highest;
}

std::int64_t expiryFrom(const std::string& text, std::int64_t now) {
    const std::int64_t expires = expiryTime(text, now);
    // A time equal to now is refused too, which is what catches "0d".
    if (expires <= now)
        throw Failure("Invalid expiry: " + text + " is not in the future: every client refuses " +
                      "the release from the moment it is signed");
    // Long durations reach this limit: 999999w is over 19000 years.
    if (expires > latestFourDigitYearTime)
        throw Failure("Invalid expiry: " + text + " falls after the year 9999, the last one " +
                      "a statement can name");
    return expires;
}

} // namespace zorva
