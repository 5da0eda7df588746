#include "common.h"

namespace zorva {

// The authority of an address runs from "://" to the first "/", the only character that
// cannot be in user information unencoded (libcurl ends the authority there too). Anything
// else a password may hold, "?", "#", "\", spaces, quotes or line breaks, stays inside it,
// so the last "@" before that "/" ends the user information whatever bytes it holds.
std::string withoutCredentials(const std::string& text) {
    std::string result = text;
    for (std::size_t marker = result.find("://"); marker != std::string::npos;
         marker = result.find("://", marker + 3)) {
        const std::size_t start = marker + 3;
        const std::size_t slash = result.find('/', start);
        const std::size_t end = slash == std::string::npos ? result.size() : slash;
        const std::size_t at = end == start ? std::string::npos : result.rfind('@', end - 1);
        if (at != std::string::npos && at >= start)
            result.erase(start, at + 1 - start);
    }
    return result;
}

} // namespace zorva
