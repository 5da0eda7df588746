// Windows: the standard library's status follows links and junctions, the attributes do not.
#include "part_file.h"

#include <windows.h>

namespace zorva {

bool isDirectoryItself(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace zorva
