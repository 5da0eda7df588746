// Windows reads more into a name than its components: a drive letter means that drive, a
// leading pair of separators another machine or the device namespace, a colon a stream
// inside a file, and some base names are devices in every directory. Judged on the text, so
// that a tool on any system can tell what a Windows client would refuse.
#include "extract.h"

#include <algorithm>
#include <string>

namespace zorva {
namespace {

bool isSeparator(char character) { return character == '\\' || character == '/'; }

char upper(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// The base name before any extension, without the trailing spaces Windows ignores:
// "con .txt" is the console too.
bool isDeviceName(std::string_view component) {
    std::string base(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), upper);
    static const std::string_view fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(fixed), std::end(fixed), base) != std::end(fixed))
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

// Windows drops trailing dots and spaces from a name, so "..." or ". ." may come to mean "..".
bool isOnlyDotsAndSpaces(std::string_view component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find_first_not_of(". ") == std::string_view::npos;
}

// A colon is a drive ("C:") or a stream ("file:stream"); either way not a plain name.
bool componentReachesBeyondFiles(std::string_view component) {
    return component.find(':') != std::string_view::npos || isDeviceName(component) ||
           isOnlyDotsAndSpaces(component);
}

} // namespace

bool reachesBeyondFilesOnWindows(std::string_view name) {
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]))
        return true;
    while (!name.empty()) {
        const std::size_t end = std::min(name.find('\\'), name.find('/'));
        if (componentReachesBeyondFiles(name.substr(0, end)))
            return true;
        name.remove_prefix(end == std::string_view::npos ? name.size() : end + 1);
    }
    return false;
}

} // namespace zorva
