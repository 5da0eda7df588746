/*
 * Turns header lines into the fields of a Response, one line per call of read. A status line
 * resets the object and sets the status, and the header lines after it fill in the length, the
 * range and the two validators. Header numbers go through plainNumber, which yields nothing
 * instead of a partial or wrapped value, so a length or range that does not parse leaves its field
 * empty. Names are matched without regard to case, and headers of other names are dropped.
 */
#include "response.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace zorva {

namespace {

// The leading number of a status line's "200 OK".
std::optional<std::uint64_t> leadingNumber(const std::string& text) {
    std::uint64_t number = 0;
    const char* end = text.data() + text.size();
    // Parsing stops at the first non-digit, so "200 OK" gives 200; no digit at the start, or a
    // number too large, gives nothing.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop == text.data())
        return std::nullopt;
    return number;
}

bool sameNameNoCase(const std::string& name, const char* expected) {
    return std::equal(name.begin(), name.end(), expected,
                      expected + std::char_traits<char>::length(expected), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Cuts the number before `stop` off the front of `text`; nothing when it is not one.
std::optional<std::uint64_t> takeNumber(std::string& text, char stop) {
    const std::size_t at = text.find(stop);
    if (at == std::string::npos)
        return std::nullopt;
    const std::optional<std::uint64_t> number = plainNumber(text.substr(0, at));
    text.erase(0, at + 1);
    return number;
}

} // namespace

std::optional<std::uint64_t> plainNumber(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return std::nullopt;
    std::uint64_t number = 0;
    const char* end = text.data() + text.size();
    // Digits alone can still overflow: 18446744073709551616 is one past the largest value and is
    // refused.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

std::optional<ContentRange> contentRangeOf(const std::string& value) {
    const std::string unit = "bytes ";
    if (value.rfind(unit, 0) != 0)
        return std::nullopt;
    std::string rest = value.substr(unit.size());
    // For "bytes 100-499/500" start takes 100 and leaves "499/500", then end takes 499 and leaves
    // "500", the total. The order matters, as each call shortens rest.
    const std::optional<std::uint64_t> start = takeNumber(rest, '-');
    const std::optional<std::uint64_t> end = takeNumber(rest, '/');
    const std::optional<std::uint64_t> total = plainNumber(rest);
    if (!start || !end || !total || *start > *end || *end >= *total)
        return std::nullopt;
    return ContentRange{*start, *end, *total};
}

std::string Response::validator() const {
    // With neither a strong tag nor a date the result is empty.
    if (!etag.empty() && etag.rfind("W/", 0) != 0)
        return etag;
    return lastModified;
}

void Response::read(std::string line) {
    // The value ends before the line break and any white space the field may trail.
    while (!line.empty() && std::string_view("\r\n \t").find(line.back()) != std::string::npos)
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        *this = Response{};
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            status = static_cast<long>(leadingNumber(line.substr(space + 1)).value_or(0));
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string name = line.substr(0, colon);
    const std::size_t valueStart = line.find_first_not_of(" \t", colon + 1);
    const std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
    if (sameNameNoCase(name, "Content-Length")) {
        // A number too large for 64 bits counts as malformed too, and a later Content-Length
        // replaces an earlier one.
        length = plainNumber(value);
        lengthMalformed = !length;
    } else if (sameNameNoCase(name, "ETag")) {
        etag = value;
    } else if (sameNameNoCase(name, "Last-Modified")) {
        lastModified = value;
    } else if (sameNameNoCase(name, "Content-Range")) {
        range = contentRangeOf(value);
    }
}

} // namespace zorva
