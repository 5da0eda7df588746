#pragma once
// Inside fetch: the headers of one HTTP response, read line by line as libcurl hands them over.

#include <cstdint>
#include <optional>
#include <string>

namespace zorva {

// "Content-Range: bytes <start>-<end>/<total>", with start <= end < total.
struct ContentRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t total = 0;
};

// The headers of the latest response; a redirect's, or an interim one's, give way to the next.
struct Response {
    long status = 0;
    std::optional<std::uint64_t> length;
    bool lengthMalformed = false;      // a Content-Length that is not a plain decimal number
    std::optional<ContentRange> range; // absent when the header is missing or malformed
    std::string etag;
    std::string lastModified;

    // A weak ETag may not guard a range; the date serves in its place.
    std::string validator() const;

    // One header line as received, line break included.
    void read(std::string line);
};

// The whole header value, or nothing: any sign, space or trailing character refuses it.
std::optional<std::uint64_t> plainNumber(const std::string& text);
std::optional<ContentRange> contentRangeOf(const std::string& value);

} // namespace zorva
