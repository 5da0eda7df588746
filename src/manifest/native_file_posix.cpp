#include "native_file.h"

#include <unistd.h>

namespace zorva::detail {

FileOwner openNativeFile(const fs::path& path, const char* mode) {
    return FileOwner(std::fopen(path.c_str(), mode));
}

bool flushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

} // namespace zorva::detail
