// Windows reads more into a name than its components: a drive letter without a
// separator means that drive's current directory, a leading pair of separators another
// machine or the device namespace, a colon a stream inside a file, and some base names
// are devices in every directory.
#include "name_rules.h"

#include <algorithm>
#include <cwctype>
#include <string>

namespace zorva {
namespace {

using NativeText = fs::path::string_type;

bool isSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

bool isOtherMachineOrDevice(const NativeText& rootName) {
    return rootName.size() >= 2 && isSeparator(rootName[0]) && isSeparator(rootName[1]);
}

NativeText upperCase(NativeText text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t character) {
        return static_cast<wchar_t>(std::towupper(character));
    });
    return text;
}

// The base name before any extension, without the trailing spaces Windows ignores:
// "con .txt" is the console too.
bool isDeviceName(const NativeText& component) {
    NativeText base = upperCase(component.substr(0, component.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    static const NativeText fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    if (std::find(std::begin(fixed), std::end(fixed), base) != std::end(fixed))
        return true;
    return base.size() == 4 &&
           (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           std::iswdigit(base[3]);
}

// Windows drops trailing dots and spaces from a name, so "..." or ". ." may come to mean "..".
bool isOnlyDotsAndSpaces(const NativeText& component) {
    return !component.empty() && component != L"." && component != L".." &&
           component.find_first_not_of(L". ") == NativeText::npos;
}

bool componentReachesBeyondFiles(const NativeText& component) {
    return component.find(L':') != NativeText::npos || isDeviceName(component) ||
           isOnlyDotsAndSpaces(component);
}

} // namespace

bool reachesBeyondFiles(const fs::path& name) {
    if (name.has_root_name() &&
        (!name.has_root_directory() || isOtherMachineOrDevice(name.root_name().native())))
        return true;
    const fs::path components = name.relative_path();
    return std::any_of(components.begin(), components.end(), [](const fs::path& component) {
        return componentReachesBeyondFiles(component.native());
    });
}

} // namespace zorva
