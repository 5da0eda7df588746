#include "name_rules.h"

#include "extract.h"

#include <algorithm>
#include <string>

namespace zorva {

// The judgement looks at ASCII only; every other character stands in as a letter without
// meaning, so no conversion of the name can fail or split a character.
bool reachesBeyondFiles(const fs::path& name) {
    const std::wstring& native = name.native();
    std::string shape(native.size(), 'x');
    std::transform(native.begin(), native.end(), shape.begin(), [](wchar_t character) {
        return character < 0x80 ? static_cast<char>(character) : 'x';
    });
    return reachesBeyondFilesOnWindows(shape);
}

} // namespace zorva
