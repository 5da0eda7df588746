#include "common.h"

#include <algorithm>
#include <cstdio>

namespace zorva {
namespace {

bool isControl(char c) {
    // Bytes above 0x7f are negative where char is signed, and would pass as below 0x20.
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7f;
}

} // namespace

fs::path plainFileNameOf(const std::string& name) { return pathFromPublishedName(name).filename(); }

std::string publishedFileName(const std::string& name) {
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

bool hasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), isControl);
}

std::string printableName(const std::string& name) {
    std::string printable;
    for (const char c : name) {
        if (!isControl(c)) {
            printable += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        printable += escaped;
    }
    return printable;
}

} // namespace zorva
