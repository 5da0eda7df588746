// POSIX: paths are bytes, so the narrow form of a path is the path itself.
#include "common.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace zorva {

fs::path pathFromNarrow(const std::string& text) { return fs::path(text); }

std::string narrowFromPath(const fs::path& path) { return path.native(); }

fs::path pathFromPublishedName(const std::string& name) {
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    return fs::path(native);
}

void prepareNarrowTextConversions() {
    if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace zorva
