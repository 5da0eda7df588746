/*
 * Opens C streams by wide path on Windows and commits written bytes to disk.
 */
#include "native_file.h"

#include <io.h>
#include <string>

namespace zorva::detail {

FileOwner openNativeFile(const fs::path& path, const char* mode) {
    const std::string narrowMode(mode);
    // Widening char by char is enough for ASCII modes such as "wb".
    const std::wstring wideMode(narrowMode.begin(), narrowMode.end());
    return FileOwner(_wfopen(path.c_str(), wideMode.c_str()));
}

bool flushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

} // namespace zorva::detail
